// The bank-5 sound driver: register flush, start-up, effect and tune requests, sequence commands, second
// scripts, output volume and multiply, each case run translated and interpreted from the same image. Tunes,
// effects and scripts of a case are patched into bank 5's free room after the driver's tables; the driver
// reads them there through the tables it always reads (tune 12h, effect 23h, script record 0, length set 0).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "guest_machine.h"
#include "sound_support.h"

namespace guest_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Driver state (sound_state) and tables.
constexpr uint16_t kFreqPtr = 0x549E, kNoiseTable = 0x54A0, kWaveTable = 0x54AF, kRecords = 0x78D3,
                   kLengths = 0x79AB, kTuneTable = 0x79F3, kEffectTable = 0x7A19, kMaskTable = 0x7A61,
                   kPriorityTable = 0x7A85, kStartWave = 0x7AA9, kDefaultImage = 0x4D53;
// Each of these ids takes the last slot before the next table: the tune pointer lands at 7A17h,
// just below kEffectTable, the effect pointer at 7A5Fh, its mask at 7A84h and its priority at
// 7AA8h, just below kStartWave. A larger id would make patches_for write into the table that
// follows.
constexpr uint8_t kTune = 0x12, kEffect = 0x23;
// Free room in bank 5 for the cases' headers, sequences and scripts.
constexpr uint16_t kHeader = 0x7B00, kSequences = 0x7B20, kScripts = 0x7E00;
// These are the two addresses that record 0 is patched to point at. The note-on script has 16
// bytes, 7E00h-7E0Fh, before it would run into the release script at 7E10h.
constexpr uint16_t kNoteOn = kScripts, kRelease0 = kScripts + 0x10;
// Registers.
constexpr uint16_t NR10 = 0xFF10, NR12 = 0xFF12, NR13 = 0xFF13, NR14 = 0xFF14, NR23 = 0xFF18, NR24 = 0xFF19,
                   NR30 = 0xFF1A, NR32 = 0xFF1C, NR33 = 0xFF1D, NR34 = 0xFF1E, NR42 = 0xFF21, NR44 = 0xFF23,
                   NR50 = 0xFF24, NR51 = 0xFF25, NR52 = 0xFF26;

// The low byte comes first, the order in which the guest keeps its pointers: word(0x7B00) gives
// 00h, 7Bh. It serves table entries, header pointers and the operands of the jump and call
// commands alike.
Bytes word(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

// Joins byte strings in the order given, so that a case can put an address between literal command
// bytes, as in F8h followed by word(target).
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A piece for the cases: its voices' channel codes (0, 4, 8, 0Ch) and sequences, placed at kSequences + 80h x k;
// `count` overrides the header's count byte. Record 0 gets the cases' scripts, length set 0 = 1, 2, 4, 8, 0, 3.
struct Piece {
    // The order decides the voice: the driver hands out header entries from the top voice down, so
    // entry 0 goes to voice 7 for a tune and, when the effect voices are free, to voice 3 for an
    // effect.
    std::vector<std::pair<uint8_t, Bytes>> voices;
    // Negative means "as many as there are voices". Zero can't serve for that, because a count
    // byte of 0 is itself a case: the driver then sets up every voice it has free.
    int count = -1;
    Bytes note_on = {0x5F, 0x00};       // volume 15 (ends the update), then a wait of 256
    Bytes release = {0x50, 0xFF};       // volume 0 (ends the update), halt
    // Appended after the patches that patches_for makes itself. The addresses are the case's own
    // business and have to stay clear of the header, the sequences in use and the two scripts of
    // record 0.
    std::vector<Patch> extra;
};

// Slots are 128 bytes apart: k = 0, 1, 2 give 7B20h, 7BA0h, 7C20h. Slot 5 starts at 7DA0h, so a
// sixth sequence has 60h bytes before it would reach kScripts at 7E00h.
constexpr uint16_t sequence_at(size_t k) { return static_cast<uint16_t>(kSequences + 0x80 * k); }

// Turns a piece into image patches. The same header serves both kinds of request; `effect` decides
// which pointer table refers to it. `mask` and `priority` are used for effects alone, and a tune
// ignores them.
std::vector<Patch> patches_for(const Piece& p, bool effect, uint8_t mask = 0x01, uint8_t priority = 5) {
    // The count byte comes first, then three bytes for each voice: sequence address low, high,
    // channel code. A count that differs from the number of entries is allowed, which is how the
    // cases for 0 and for too many entries are made.
    Bytes header{static_cast<uint8_t>(p.count >= 0 ? p.count : static_cast<int>(p.voices.size()))};
    std::vector<Patch> out;
    for (size_t k = 0; k < p.voices.size(); ++k) {
        const Bytes a = word(sequence_at(k));
        header.insert(header.end(), {a[0], a[1], p.voices[k].first});
        out.push_back({5, sequence_at(k), p.voices[k].second});
    }
    // Pushed after the loop, since the loop is what fills in the entries. At 7B00h there are 32
    // bytes before the first sequence, room for the count and ten entries.
    out.push_back({5, kHeader, header});
    // An effect needs three table entries: the header pointer, the mask of the channels it takes
    // and its priority. A tune has its header pointer and nothing else.
    if (effect) {
        out.push_back({5, static_cast<uint16_t>(kEffectTable + 2 * kEffect), word(kHeader)});
        out.push_back({5, static_cast<uint16_t>(kMaskTable + kEffect), {mask}});
        out.push_back({5, static_cast<uint16_t>(kPriorityTable + kEffect), {priority}});
    } else {
        out.push_back({5, static_cast<uint16_t>(kTuneTable + 2 * kTune), word(kHeader)});
    }
    out.push_back({5, kNoteOn, p.note_on});
    out.push_back({5, kRelease0, p.release});
    // A record is four bytes, the note-on script's address and then the release script's, so
    // record r lies at kRecords + 4r. Voices are set up with record 0 and use these two scripts
    // unless the sequence selects another record.
    out.push_back({5, kRecords, cat({word(kNoteOn), word(kRelease0)})});
    // The length code is the top three bits of a note byte. With this set, 00h lasts 1 update, 20h
    // 2, 40h 4, 60h 8 and 80h 0; code 6, as in C0h, takes its length from the next byte instead.
    out.push_back({5, kLengths, {1, 2, 4, 8, 0, 3}});
    out.insert(out.end(), p.extra.begin(), p.extra.end());
    return out;
}

// Brings the driver to the state after its start-up, with images and mirror alike and the voices
// free. Bank 5 has to be mapped before the calls into 4000h-7FFFh. A failed ASSERT returns from
// this helper, not from the test that called it.
void start_driver(GuestMachine& m) {
    m.map_bank(5);
    ASSERT_TRUE(m.call(0x21BB));  // the decompressor's output routine, as the start-up writes it
    ASSERT_TRUE(m.call(0x4B30));  // sound_ram_table
    ASSERT_TRUE(m.call(0x4C4A));
}

// Requests a tune with its id in A; FFh stops the music. The request sets the voices up but does
// not read their sequences, which the next update does.
void tune(GuestMachine& m, uint8_t id) {
    m.ctx()->a = id;
    ASSERT_TRUE(m.call(0x4DC5));
}

// Requests an effect with its id in A; FFh stops the running effects. Whether the effect starts
// depends on its priority, its mask and the free voices, so the call succeeding says nothing about
// that.
void effect(GuestMachine& m, uint8_t id) {
    m.ctx()->a = id;
    ASSERT_TRUE(m.call(0x4C9E));
}

// Runs the driver's periodic routine n times directly, without frame interrupts, so that a case
// can count updates exactly. Each run ends with a register flush.
void updates(GuestMachine& m, int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(m.call(0x4E0B));
}

// Uses EXPECT, because gtest's ASSERT macros need a function that returns void. After a failed
// call the writes logged so far are still returned and compared.
std::vector<SoundWrite> logged(GuestMachine& m, uint16_t address) {
    std::vector<SoundWrite> writes;
    EXPECT_TRUE(call_logging(m, address, &writes));
    return writes;
}

// The frequency table entry the driver takes for a pitch index (table 0): NRx4 byte, NRx3 byte.
std::pair<uint8_t, uint8_t> frequency_entry(GuestMachine& m, uint8_t index) {
    // The index is rotated left within eight bits to make the byte offset. 32h gives 64h, the
    // start of a two-byte entry; from 80h the top bit comes round into bit 0, so 90h gives 21h, an
    // odd offset between two entries.
    const uint16_t table = m.peek16(kFreqPtr);
    const uint8_t rotated = static_cast<uint8_t>(index << 1 | index >> 7);
    const uint16_t at = static_cast<uint16_t>(table + rotated);
    return {m.peek(at), m.peek(static_cast<uint16_t>(at + 1))};
}

// Checks the complete write sequence of the start-up, in order. The expected bytes for wave memory
// and the channel registers are read from the image itself, so the test fixes which table goes
// where and not the tables' contents.
TEST(GuestSoundDriver, StartUpWritesEveryRegisterOnceThenRestartsTheChannels) {
    run_both({}, [](GuestMachine& m) {
        // The steps of start_driver are written out here because the last one, 4C4Ah, has to run
        // under the write log.
        m.map_bank(5);
        ASSERT_TRUE(m.call(0x21BB));
        ASSERT_TRUE(m.call(0x4B30));
        const std::vector<SoundWrite> writes = logged(m, 0x4C4A);
        std::vector<SoundWrite> expected = {{NR52, 0x80}, {NR50, 0x77}, {NR51, 0xFF}};
        for (int i = 0; i < 16; ++i)
            expected.push_back({static_cast<uint16_t>(0xFF30 + i), m.peek(static_cast<uint16_t>(kStartWave + i))});
        // The first flush: every register differs from the AAh mirror; NR12, NR22 and NR42 restart.
        for (int i = 0; i < 20; ++i) {
            // Offsets 5 and 15 would be FF15h and FF1Fh, which are not sound registers. The images
            // keep a byte for them so that each channel has a block of five, but the flush passes
            // over them.
            if (i == 5 || i == 15) continue;
            expected.push_back({static_cast<uint16_t>(NR10 + i), m.peek(static_cast<uint16_t>(kDefaultImage + i))});
            // These are NR14, NR24 and NR44. Each is written as it stands and then again with bit
            // 7 set, because the channel's volume register changed too. NR34, offset 14, is
            // missing since the wave channel is not restarted by a flush.
            if (i == 4 || i == 9 || i == 19)
                expected.push_back({static_cast<uint16_t>(NR10 + i),
                                    static_cast<uint8_t>(m.peek(static_cast<uint16_t>(kDefaultImage + i)) | 0x80)});
        }
        // The flush ends by writing NR51, here 0 because neither layer has a channel panned to a
        // side yet.
        expected.push_back({NR51, 0x00});
        // Bit 7 set on each NRx4 as the unit reads it back (bits 0-5 read as 1).
        for (uint16_t r : {NR14, NR24, NR34, NR44}) expected.push_back({r, 0xBF});
        EXPECT_EQ(writes, expected);
        EXPECT_EQ(m.peek(guest::effect_layer_volume), 0xFF);
        EXPECT_EQ(m.peek(guest::music_layer_volume), 0xFF);
        EXPECT_EQ(m.peek(guest::wave_pattern_loaded), 0xFF);
        EXPECT_EQ(m.peek(guest::sound_startup_marks), 0x13);
        EXPECT_EQ(m.peek(guest::sound_startup_marks + 1), 0x24);
        // A length of 0 is what marks a voice as free, for the update as well as for requests
        // looking for a voice.
        for (int v = 0; v < 8; ++v)
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::voice_length + v)), 0) << "voice " << v << " is free";
        // Both layers start from the same default image, and after the flush the mirror agrees
        // with them. Without that, the first update would write registers that no voice had
        // touched. The mirror is not compared at the two offsets the flush skips.
        for (int i = 0; i < 20; ++i) {
            const uint8_t d = m.peek(static_cast<uint16_t>(kDefaultImage + i));
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::sound_music_image + i)), d);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::sound_effect_image + i)), d);
            if (i != 5 && i != 15) EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::sound_register_mirror + i)), d) << i;
        }
    }, true);
}

// Each case changes some bytes of the driver's state and logs a single flush. The expected lists
// are compared in order, so they also fix the channel order, the order within a channel and NR51
// as the last write.
TEST(GuestSoundDriver, FlushWritesOnlyChangedRegistersChannelByChannel) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, uint8_t>> pokes;
        std::vector<SoundWrite> writes;
    };
    // In the case with channel 3 owned by an effect, NR51 is 11h | 44h | 88h = DDh: music panning
    // for channels 1, 2 and 4, where channel 2 has 0, and the effect's for channel 3. The effect's
    // 80h for channel 4 must not count. In the mask, 01h, 02h, 10h and 08h stand for channels 1 to
    // 4.
    const std::vector<Case> cases = {
        {"nothing changed: NR51 only", {}, {{NR51, 0x00}}},
        {"a pitch step: NR13 without a restart", {{guest::sound_music_image + 3, 0x42}}, {{NR13, 0x42}, {NR51, 0x00}}},
        {"NR12 and NR14: NR14 twice, the second with bit 7",
         {{guest::sound_music_image + 2, 0xF0}, {guest::sound_music_image + 4, 0x05}},
         {{NR12, 0xF0}, {NR14, 0x05}, {NR14, 0x85}, {NR51, 0x00}}},
        {"NR24 alone restarts nothing", {{guest::sound_music_image + 9, 0x03}}, {{NR24, 0x03}, {NR51, 0x00}}},
        {"channel 4's envelope restarts it from the mirror's NR44",
         {{guest::sound_music_image + 0x11, 0xA0}}, {{NR42, 0xA0}, {NR44, 0x80}, {NR51, 0x00}}},
        {"the wave channel's level restarts nothing", {{guest::sound_music_image + 0x0C, 0x20}},
         {{NR32, 0x20}, {NR51, 0x00}}},
        {"channels in order 1, 2, 3, 4",
         {{guest::sound_music_image + 0x13, 0x01}, {guest::sound_music_image + 0x0D, 0x02},
          {guest::sound_music_image + 0x08, 0x03}, {guest::sound_music_image + 0x00, 0x04}},
         {{NR10, 0x04}, {NR23, 0x03}, {NR33, 0x02}, {NR44, 0x01}, {NR51, 0x00}}},
        {"an effect owns channel 3: its image and panning, the music's for the others",
         {{guest::effect_channel_mask, 0x10}, {guest::sound_effect_image + 0x0C, 0x20},
          {guest::sound_music_image + 0x0C, 0x60}, {guest::effect_panning + 2, 0x44},
          {guest::music_panning + 2, 0x04}, {guest::music_panning + 3, 0x88}, {guest::music_panning + 0,
                                                                               0x11}, {guest::effect_panning + 3,
                                                                                       0x80}},
         {{NR32, 0x20}, {NR51, 0xDD}}},
        {"effects own channels 2 and 4: their images, restarts and panning",
         {{guest::effect_channel_mask, 0x0A}, {guest::sound_effect_image + 7, 0xF1}, {guest::sound_music_image + 7, 0x51},
          {guest::sound_effect_image + 8, 0x33}, {guest::sound_music_image + 8, 0x44},
          {guest::sound_effect_image + 0x11, 0xA2}, {guest::sound_music_image + 0x11, 0x32},
          {guest::music_panning + 0, 0x11}, {guest::music_panning + 1, 0x02}, {guest::music_panning + 2, 0x44},
          {guest::music_panning + 3, 0x08}, {guest::effect_panning + 0, 0x10}, {guest::effect_panning + 1, 0x22},
          {guest::effect_panning + 2, 0x40}, {guest::effect_panning + 3, 0x88}},
         {{guest::NR22, 0xF1}, {NR23, 0x33}, {NR24, 0x80}, {NR42, 0xA2}, {NR44, 0x80}, {NR51, 0xFF}}},
        {"an effect's image is not heard once it has given channel 2 back",
         {{guest::sound_effect_image + 7, 0xF0}, {guest::sound_effect_image + 8, 0x11}}, {{NR51, 0x00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_both({}, [&](GuestMachine& m) {
            start_driver(m);
            // Poked after the start-up, when images and mirror agree. The poked bytes are then the
            // single differences the flush can find, and any further write in the log is an error.
            for (auto [a, v] : c.pokes) m.poke(a, v);
            EXPECT_EQ(logged(m, 0x4E76), c.writes);
        }, true);
    }
}

// The restart is written to the hardware as 85h but remembered as 05h. If the mirror kept 85h, the
// next flush would find it different from the image's 05h and write NR14 again, although nothing
// had changed.
TEST(GuestSoundDriver, FlushKeepsTheMirrorWithoutTheRestartBit) {
    run_both({}, [](GuestMachine& m) {
        start_driver(m);
        m.poke(guest::sound_music_image + 2, 0xF0);
        m.poke(guest::sound_music_image + 4, 0x05);
        ASSERT_TRUE(m.call(0x4E76));
        EXPECT_EQ(m.peek(guest::sound_register_mirror + 2), 0xF0);
        EXPECT_EQ(m.peek(guest::sound_register_mirror + 4), 0x05);
        EXPECT_EQ(logged(m, 0x4E76), (std::vector<SoundWrite>{{NR51, 0x00}}));
    }, true);
}

// ---- Requests ----

struct EffectVoice {
    // The state of one effect voice: its length, the mask of the channels its effect took and the
    // effect's priority. A lower priority value is the stronger one.
    uint8_t length, mask, priority;
};

// A request goes through the effect voices from 3 down. A running effect that shares a channel is
// stopped if its value is equal or higher and refuses the request if it is lower. Each case sets
// the four voices by hand, makes one request and checks all of them.
TEST(GuestSoundDriver, EffectRequestPrioritiesStopsAndFreeVoices) {
    struct Case {
        const char* name;
        uint8_t mask, priority;
        int count;                       // header count (voices listed: 4)
        std::vector<EffectVoice> before; // voices 0-3
        std::vector<EffectVoice> after;
        uint8_t channel_mask;            // effect_channel_mask after the request
    };
    // A free voice has no channels and the weakest priority, FFh, the same state that stopping the
    // effects leaves behind.
    const EffectVoice free_voice{0, 0, 0xFF};
    // In the third case voice 3 shares channel 1 with value 7 against 5 and is stopped; voice 2
    // then refuses with value 2. Voice 3 keeps its mask, and the channel mask stays 03h. In the
    // fifth, four entries meet two free voices, 2 and 0, and the mask becomes 03h | 18h = 1Bh.
    const std::vector<Case> cases = {
        {"equal priority: the running effect stops, the new one takes its voice", 0x01, 5, 1,
         {free_voice, free_voice, free_voice, {9, 0x01, 5}}, {free_voice, free_voice, free_voice, {1, 0x01, 5}}, 0x01},
        {"a running effect of lower value refuses it", 0x01, 5, 1,
         {free_voice, free_voice, free_voice, {9, 0x01, 4}}, {free_voice, free_voice, free_voice, {9, 0x01, 4}}, 0x01},
        {"stopped before the refusal stays stopped", 0x03, 5, 1,
         {free_voice, free_voice, {9, 0x02, 2}, {9, 0x01, 7}}, {free_voice, free_voice, {9, 0x02, 2}, {0, 0x01, 7}},
         0x03},
        {"no shared channel and no free voice: nothing starts", 0x08, 5, 1,
         {{9, 0x01, 1}, {9, 0x01, 1}, {9, 0x02, 1}, {9, 0x02, 1}},
         {{9, 0x01, 1}, {9, 0x01, 1}, {9, 0x02, 1}, {9, 0x02, 1}}, 0x03},
        {"entries go to free voices from 3 down; more entries than voices", 0x18, 6, 4,
         {free_voice, {9, 0x02, 1}, free_voice, {9, 0x01, 1}},
         {{1, 0x18, 6}, {9, 0x02, 1}, {1, 0x18, 6}, {9, 0x01, 1}}, 0x1B},
        {"a count of 0 uses every free voice", 0x10, 6, 0,
         {free_voice, free_voice, {9, 0x02, 1}, free_voice},
         {{1, 0x10, 6}, {1, 0x10, 6}, {9, 0x02, 1}, {1, 0x10, 6}}, 0x12},
        {"a sharing effect below free voices stops", 0x02, 5, 1,
         {free_voice, {9, 0x02, 7}, free_voice, free_voice},
         {free_voice, {0, 0x02, 7}, free_voice, {1, 0x02, 5}}, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Piece p;
        // Four entries are there whatever the count says, so a count of 0 or 4 finds a valid entry
        // for each voice. Each sequence is a wait of 16 updates and an end.
        for (int k = 0; k < 4; ++k) p.voices.push_back({static_cast<uint8_t>(k * 4), {0xF3, 0x10, 0xFF}});
        p.count = c.count;
        run_both(patches_for(p, true, c.mask, c.priority), [&](GuestMachine& m) {
            start_driver(m);
            // The channel mask has to be the union of the running voices' masks, as the driver
            // keeps it. It is collected here because the voices are poked in behind the driver's
            // back.
            uint8_t running = 0;
            for (int v = 0; v < 4; ++v) {
                m.poke(static_cast<uint16_t>(guest::voice_length + v), c.before[v].length);
                m.poke(static_cast<uint16_t>(guest::effect_voice_mask + v), c.before[v].mask);
                m.poke(static_cast<uint16_t>(guest::effect_voice_priority + v), c.before[v].priority);
                running |= c.before[v].mask;
            }
            m.poke(guest::effect_channel_mask, running);
            // The music voices get a length no effect would give them, so that a request which
            // strayed into voices 4-7 would show.
            for (int v = 4; v < 8; ++v) m.poke(static_cast<uint16_t>(guest::voice_length + v), 7);
            effect(m, kEffect);
            for (int v = 4; v < 8; ++v)
                EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::voice_length + v)), 7) << "music voice " << v;
            for (int v = 0; v < 4; ++v) {
                SCOPED_TRACE(testing::Message() << "voice " << v);
                // A voice that was set up has length 1, so the next update counts it down to
                // nothing and reads its sequence. The wait of 16 in the sequence is not in effect
                // yet at this point.
                EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::voice_length + v)), c.after[v].length);
                EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::effect_voice_mask + v)), c.after[v].mask);
                EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::effect_voice_priority + v)), c.after[v].priority);
            }
            EXPECT_EQ(m.peek(guest::effect_channel_mask), c.channel_mask);
        }, true);
    }
}

// Looks at what a request writes into the per-voice arrays: voices 3 and 2 take the two header
// entries, and the other six must keep what they had.
TEST(GuestSoundDriver, EffectVoicesGetTheirHeaderEntries) {
    Piece p;
    p.voices = {{0x0C, {0xF3, 0x10, 0xFF}}, {0x08, {0xF3, 0x10, 0xFF}}};
    run_both(patches_for(p, true, 0x18, 3), [](GuestMachine& m) {
        start_driver(m);
        const uint16_t parameters[] = {guest::voice_gate, guest::voice_volume, guest::voice_script_record,
                                       guest::voice_length_set, guest::voice_pitch_table};
        // Every voice gets a value of its own, 41h to 48h, so that a write to a neighbouring voice
        // is seen as well as a reset that is missing.
        for (uint16_t array : parameters)
            for (int v = 0; v < 8; ++v) m.poke(static_cast<uint16_t>(array + v), static_cast<uint8_t>(0x41 + v));
        effect(m, kEffect);
        // The set-up voices start from gate, volume, script record, length set and pitch table 0; the others
        // keep theirs.
        for (uint16_t array : parameters)
            for (int v = 0; v < 8; ++v)
                EXPECT_EQ(m.peek(static_cast<uint16_t>(array + v)), v == 3 || v == 2 ? 0 : 0x41 + v)
                    << "array " << std::hex << array << ", voice " << v;
        // Voice 3 takes header entry 0 and voice 2 entry 1, hence k = 3 - v.
        for (int v : {3, 2}) {
            const size_t k = static_cast<size_t>(3 - v);
            // Pointers are split over the arrays: the low byte at array + v and the high byte at
            // array + 8 + v. The second byte that peek16 reads belongs to the next voice, so it is
            // masked off.
            EXPECT_EQ(m.peek16(static_cast<uint16_t>(guest::voice_seq_ptr + v)) & 0xFF, sequence_at(k) & 0xFF);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::voice_seq_ptr + 8 + v)), sequence_at(k) >> 8);
            // The header's code is turned into the offset of the channel's five registers, code +
            // code / 4: 0Ch becomes 0Fh and 08h becomes 0Ah. Adding it to an image's address gives
            // the channel's first register.
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::voice_channel + v)), v == 3 ? 0x0F : 0x0A);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::voice_base_note + v)), 0x24);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::voice_release + v)), 1);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::voice_seq_sp + v)),
                      m.peek(static_cast<uint16_t>(0x548E + v)));
        }
        EXPECT_EQ(m.peek(guest::voice_length + 1), 0);
    }, true);
}

// Stopping the effects happens in two steps. The request frees the voices and resets the effect
// image at once, but the channels stay marked as taken until the next update works out the mask
// again.
TEST(GuestSoundDriver, StopAllEffectsFreesTheVoicesAndTheNextUpdateTheirChannels) {
    Piece p;
    p.voices = {{0x00, {0xF3, 0x40, 0xFF}}, {0x04, {0xF3, 0x40, 0xFF}}};
    run_both(patches_for(p, true, 0x03, 3), [](GuestMachine& m) {
        start_driver(m);
        effect(m, kEffect);
        // A value that differs from the default, to show that the stop request restores the effect
        // image.
        m.poke(guest::sound_effect_image + 7, 0x77);
        effect(m, 0xFF);
        for (int v = 0; v < 4; ++v) {
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::voice_length + v)), 0);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::effect_voice_mask + v)), 0);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::effect_voice_priority + v)), 0xFF);
        }
        EXPECT_EQ(m.peek(guest::sound_effect_image + 7), m.peek(kDefaultImage + 7));
        EXPECT_EQ(m.peek(guest::effect_channel_mask), 0x03);  // rebuilt by the next update
        updates(m, 1);
        EXPECT_EQ(m.peek(guest::effect_channel_mask), 0x00);
    }, true);
}

// Header entries go to voices 7, 6, 5 and 4 in turn. A tune with more entries loses the rest, and
// one with fewer leaves the remaining music voices free.
TEST(GuestSoundDriver, TuneRequestSetsUpAtMostFourMusicVoices) {
    struct Case {
        const char* name;
        int count;
        size_t voices;
        int started;
    };
    for (const Case& c : {Case{"two entries", 2, 2, 2}, Case{"six entries: the first four", 6, 6, 4},
                          Case{"a count of 0: all four", 0, 4, 4}}) {
        SCOPED_TRACE(c.name);
        Piece p;
        // Channel codes go round again after the fourth voice, so the fifth and sixth entries are
        // well formed and are left out because of the voice limit alone.
        for (size_t k = 0; k < c.voices; ++k) p.voices.push_back({static_cast<uint8_t>((k % 4) * 4), {0xF3, 0x10, 0xFF}});
        p.count = c.count;
        run_both(patches_for(p, false), [&](GuestMachine& m) {
            start_driver(m);
            m.poke(guest::voice_length + 4, 9);  // a running music voice is stopped first
            tune(m, kTune);
            for (int v = 7; v >= 4; --v) {
                // Voice 7 is the first to be set up, so with two entries voices 7 and 6 have
                // length 1 and voices 5 and 4 have 0. Voice 4 was given length 9 before, which
                // shows that the request cleared it.
                const bool started = 7 - v < c.started;
                EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::voice_length + v)), started ? 1 : 0) << v;
                if (started) EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::voice_seq_ptr + v)),
                                       sequence_at(static_cast<size_t>(7 - v)) & 0xFF);
            }
        }, true);
    }
}

// Covers two things: asking for the tune that is already playing starts it from the beginning, and
// FFh frees the music voices and restores the music image.
TEST(GuestSoundDriver, TuneRequestFFStopsTheMusicAndTheDriverRestartsARepeatedTune) {
    Piece p;
    p.voices = {{0x00, {0xF3, 0x03, 0xE1, 0x33, 0xF3, 0x20, 0xFF}}};
    run_both(patches_for(p, false), [](GuestMachine& m) {
        start_driver(m);
        tune(m, kTune);
        // The first update reads the wait of 3, the next two count it down to 1, and the fourth
        // reads on to the marker command. With three updates the marker would not be set yet.
        updates(m, 4);
        EXPECT_EQ(m.peek(guest::sound_marker), 0x33);
        m.poke(guest::sound_marker, 0);
        tune(m, kTune);  // the same tune again: started anew
        EXPECT_EQ(m.peek(guest::voice_seq_ptr + 7), sequence_at(0) & 0xFF);
        // Changed by hand so that the comparison after the stop request can tell a restored image
        // from one that was left alone.
        m.poke(guest::sound_music_image + 3, 0x99);
        tune(m, 0xFF);
        for (int v = 4; v < 8; ++v) EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::voice_length + v)), 0);
        EXPECT_EQ(m.peek(guest::sound_music_image + 3), m.peek(kDefaultImage + 3));
    }, true);
}

// ---- Sequences ----

struct SeqCase {
    // One sequence played on voice 7 for a number of updates, then checked. `piece` can bring its
    // own scripts and extra patches, but its voices are replaced by the sequence.
    const char* name;
    uint8_t channel;  // header channel code
    Bytes sequence;
    int updates;
    std::function<void(GuestMachine&)> check;
    Piece piece = {};
    std::function<void(GuestMachine&)> setup = {};  // after the tune request, before the updates
};

// Voice 7 plays the cases' sequences; its channel 1 registers are at guest::sound_music_image + 0-4.
constexpr uint16_t V = 7;

// The per-voice arrays (voice_channel to voice_script_sp, voice v at array + v, high bytes at + 8).
constexpr uint16_t kVoiceArrays = 0xDE4A, kVoiceArraysEnd = 0xDECA;

// Voices 0-6 free but with the traces of earlier notes (stack pointers at their tops, parameters set), so that
// a voice that reads or writes another voice's bytes shows.
void mark_other_voices(GuestMachine& m) {
    // The range holds sixteen arrays of eight bytes. Each byte of voices 0-6 gets 30h plus the
    // number of its array, so a stray read picks up a value that tells which array it came from.
    // Voice 7 is left as the tune request set it up.
    for (uint16_t a = kVoiceArrays; a < kVoiceArraysEnd; ++a)
        if ((a - kVoiceArrays) % 8 != V) m.poke(a, static_cast<uint8_t>(0x30 + (a - kVoiceArrays) / 8));
    // Has to come after the fill, which also overwrote the lengths and stack pointers. With a
    // length other than 0 these voices would be taken as running and the updates would play the
    // fill bytes as sequences.
    for (int v = 0; v < 7; ++v) {
        m.poke(static_cast<uint16_t>(guest::voice_length + v), 0);
        m.poke(static_cast<uint16_t>(guest::voice_seq_sp + v), m.peek(static_cast<uint16_t>(guest::seq_stack_tops + v)));
        m.poke(static_cast<uint16_t>(guest::voice_script_sp + v),
               m.peek(static_cast<uint16_t>(guest::script_stack_tops + v)));
    }
}

// Runs each case and also checks that the updates left the arrays of voices 0-6 exactly as they
// were. A command that indexes an array wrongly fails here even when its effect on voice 7 looks
// right.
void run_sequence_cases(const std::vector<SeqCase>& cases) {
    for (const SeqCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, so that the case's extra patches and scripts are kept while the voices are
        // filled in.
        Piece p = c.piece;
        p.voices = {{c.channel, c.sequence}};
        run_both(patches_for(p, false), [&](GuestMachine& m) {
            start_driver(m);
            tune(m, kTune);
            // Comes after the tune request, since that request writes the music voices itself and
            // would undo part of the marks.
            mark_other_voices(m);
            if (c.setup) c.setup(m);
            // Recorded after the case's own setup, so that what the setup changed is not blamed on
            // the updates.
            std::vector<uint8_t> others;
            for (uint16_t a = kVoiceArrays; a < kVoiceArraysEnd; ++a) others.push_back(m.peek(a));
            updates(m, c.updates);
            c.check(m);
            for (uint16_t a = kVoiceArrays; a < kVoiceArraysEnd; ++a)
                if ((a - kVoiceArrays) % 8 != V)
                    EXPECT_EQ(m.peek(a), others[a - kVoiceArrays]) << "voice 7 changed " << std::hex << a;
        }, true);
    }
}
// Reads voice 7's byte of an array. For pointers this is the low byte, so the checks compare it
// with the expected address & FFh.
uint8_t voice(GuestMachine& m, uint16_t array) { return m.peek(static_cast<uint16_t>(array + V)); }

TEST(GuestSoundDriver, SequenceCommands) {
    // Slots 1 and 2 are free here because each case has one voice, whose sequence is in slot 0.
    const uint16_t jump_target = sequence_at(1), sub = sequence_at(2);
    Piece with_targets;
    // The jump target sets a marker, waits and ends. The subroutine sets marker 11h, raises the
    // volume scale by one and returns, so a caller can see both that it ran and that it came back.
    with_targets.extra = {{5, jump_target, {0xE1, 0x77, 0xF3, 0x20, 0xFF}}, {5, sub, {0xE1, 0x11, 0xF1, 0x01, 0xFB}}};
    // Commands that take no time are read on in the same update until a wait or a note with a
    // length. F1h adds a signed byte and clamps: after F0h 3Ah the scale is 0Ah, plus 3 is 0Dh;
    // from 3, F0h (-16) gives 0; from 0Eh, 7Fh gives 15.
    const std::vector<SeqCase> cases = {
        {"E1 marker", 0, {0xE1, 0x5A, 0xF3, 0x10,
                          0xFF}, 1, [](GuestMachine& m) { EXPECT_EQ(m.peek(guest::sound_marker), 0x5A); }},
        {"E2 frequency and the note-on script", 0, {0xE2, 0x34, 0x12, 0xF3, 0x10, 0xFF}, 1,
         [](GuestMachine& m) {
             // The operand is low byte first, so 34h goes to NR13 and 12h to NR14.
             EXPECT_EQ(m.peek(guest::sound_music_image + 3), 0x34);
             EXPECT_EQ(m.peek(guest::sound_music_image + 4), 0x12);
             EXPECT_EQ(voice(m, guest::voice_script_ptr), (kNoteOn + 1) & 0xFF);  // read its first byte this update
             EXPECT_EQ(voice(m, guest::voice_script_sp), m.peek(guest::script_stack_tops + V)) << "its stack top";
             EXPECT_EQ(voice(m, guest::voice_length), 0x10);
         }},
        {"E3 on channel 2", 4, {0xE2, 0x00, 0x05, 0xE3, 0x10, 0xF3, 0x10, 0xFF}, 1,
         [](GuestMachine& m) {
             // 0500h - 10h = 04F0h. Header code 4 is channel 2, whose registers start at offset 5
             // of the image, so the frequency is at offsets 8 and 9.
             EXPECT_EQ(m.peek(guest::sound_music_image + 8), 0xF0) << "NR23";
             EXPECT_EQ(m.peek(guest::sound_music_image + 9), 0x04) << "NR24";
             EXPECT_EQ(m.peek(guest::sound_music_image + 3), 0x00) << "channel 1's NR13";
         }},
        {"E3 lowers the frequency, 80h by 128", 0, {0xE2, 0x00, 0x05, 0xE3, 0x10, 0xE3, 0x80, 0xF3, 0x10, 0xFF}, 1,
         [](GuestMachine& m) {
             EXPECT_EQ(m.peek(guest::sound_music_image + 3), 0x70);  // 0500h - 10h - 80h
             // The high byte settles how the operand is read: 04F0h - 80h is 0470h, while taking
             // 80h as -128 would give 0570h, with the same low byte.
             EXPECT_EQ(m.peek(guest::sound_music_image + 4), 0x04);
         }},
        {"F0 sets the volume scale, F1 steps it within 0-15", 0,
         {0xF0, 0x3A, 0xF1, 0x03, 0xE1, 0x01, 0xF3, 0x01, 0xF1, 0xF0, 0xF3, 0x01, 0xF1, 0x7F, 0xF3, 0x10, 0xFF}, 1,
         [](GuestMachine& m) { EXPECT_EQ(voice(m, guest::voice_volume) >> 4, 0x0D); }},
        {"F0 takes the low nibble", 0, {0xF0, 0x27, 0xF3, 0x10, 0xFF}, 1,
         [](GuestMachine& m) { EXPECT_EQ(voice(m, guest::voice_volume) >> 4, 7); }},
        {"F1 from 15 up stays 15", 0, {0xF0, 0x0F, 0xF1, 0x01, 0xF3, 0x10, 0xFF}, 1,
         [](GuestMachine& m) { EXPECT_EQ(voice(m, guest::voice_volume) >> 4, 0x0F); }},
        {"F1 down to 0", 0, {0xF0, 0x03, 0xF1, 0xF0, 0xF3, 0x10, 0xFF}, 1,
         [](GuestMachine& m) { EXPECT_EQ(voice(m, guest::voice_volume) >> 4, 0); }},
        {"F1 up to 15", 0, {0xF0, 0x0E, 0xF1, 0x7F, 0xF3, 0x10, 0xFF}, 1,
         [](GuestMachine& m) { EXPECT_EQ(voice(m, guest::voice_volume) >> 4, 0x0F); }},
        {"F2 length set: 6 x n", 0, {0xF2, 0x02, 0x00, 0xFF}, 1,
         [](GuestMachine& m) {
             // A set has six lengths, so set 2 starts at offset 12. That part of the table is not
             // patched, and the expected length is read from the image.
             EXPECT_EQ(voice(m, guest::voice_length_set), 12);
             EXPECT_EQ(voice(m, guest::voice_length), m.peek(kLengths + 12));  // code 0 of set 2
         }},
        {"F3 waits without a release", 0, {0xF3, 0x05, 0xFF}, 1,
         [](GuestMachine& m) {
             // The pointer stands on the FFh after the wait, which is not read before the five
             // updates are over.
             EXPECT_EQ(voice(m, guest::voice_length), 5);
             EXPECT_EQ(voice(m, guest::voice_release), 0xFF);
             EXPECT_EQ(voice(m, guest::voice_seq_ptr), (sequence_at(0) + 2) & 0xFF);
         }},
        {"F3 0 frees the voice", 0, {0xF3, 0x00, 0xFF}, 1, [](GuestMachine& m) { EXPECT_EQ(voice(m,
                                                                                                 guest::voice_length), 0); }},
        {"F4 gate: the release point is the high byte of length x gate", 0, {0xF4, 0x80, 0xC0, 0x10, 0xFF}, 1,
         [](GuestMachine& m) {
             // The gate is a fraction of 256: 80h releases the note after half its length. C0h is
             // length code 6 with offset 0, so the 10h after it is the length.
             EXPECT_EQ(voice(m, guest::voice_gate), 0x80);
             EXPECT_EQ(voice(m, guest::voice_release), 8 - 1);  // 10h x 80h = 0800h, counted down once this update
         }},
        {"F5 base note and an offset", 0, {0xF5, 0x30, 0x62, 0xFF}, 1,
         [](GuestMachine& m) {
             // 62h is length code 3 with offset 2: base note 30h + 2 = 32h. An offset is a signed
             // five-bit number, so 7Eh in the next case is code 3 with -2, which gives 2Eh.
             const auto [high, low] = frequency_entry(m, 0x32);
             EXPECT_EQ(m.peek(guest::sound_music_image + 4), high);
             EXPECT_EQ(m.peek(guest::sound_music_image + 3), low);
             EXPECT_EQ(voice(m, guest::voice_length), 8);  // code 3
         }},
        {"negative offsets", 0, {0xF5, 0x30, 0x7E, 0xFF}, 1,
         [](GuestMachine& m) { EXPECT_EQ(m.peek(guest::sound_music_image + 3), frequency_entry(m, 0x2E).second); }},
        {"a pitch index from 80h takes the rotated entry", 0, {0xF5, 0x90, 0x60, 0xFF}, 1,
         [](GuestMachine& m) {
             // Index 90h rotates to offset 21h, so the driver reads the second byte of one entry
             // and the first byte of the next. The test holds it to that, because both forms must
             // do the same.
             const uint16_t at = static_cast<uint16_t>(m.peek16(kFreqPtr) + 0x21);
             EXPECT_EQ(m.peek(guest::sound_music_image + 4), m.peek(at));
             EXPECT_EQ(m.peek(guest::sound_music_image + 3), m.peek(static_cast<uint16_t>(at + 1)));
         }},
        {"F7 pitch table", 0, {0xF7, 0x00, 0xF3, 0x10, 0xFF}, 1,
         [](GuestMachine& m) { EXPECT_EQ(voice(m, guest::voice_pitch_table), 0); }},
        {"F8 jumps", 0, cat({{0xF8}, word(jump_target)}), 1,
         [](GuestMachine& m) { EXPECT_EQ(m.peek(guest::sound_marker), 0x77); }, with_targets},
        {"FA calls, FB returns", 0, cat({{0xF0, 0x02, 0xFA}, word(sub), {0xE1, 0x22, 0xF3, 0x10, 0xFF}}), 1,
         [](GuestMachine& m) {
             // The subroutine sets 11h and the caller 22h afterwards, so 22h shows that reading
             // went on after the call. The scale is 2 + 1 = 3. The return address is the
             // sequence's start + 5, past F0h 02h and the three bytes of the call.
             EXPECT_EQ(m.peek(guest::sound_marker), 0x22);
             EXPECT_EQ(voice(m, guest::voice_volume) >> 4, 3);
             EXPECT_EQ(voice(m, guest::voice_seq_sp), m.peek(0x548E + V));  // the stack is empty again
             // The return address went onto the voice's stack in page DF.
             EXPECT_EQ(m.peek16(static_cast<uint16_t>(guest::voice_stacks + m.peek(guest::seq_stack_tops + V) - 2)),
                       sequence_at(0) + 5);
         }, with_targets},
        {"FC n runs the body n times", 0, {0xE2, 0x00, 0x05, 0xFC, 0x03, 0xE3, 0x01, 0xFD, 0xF3, 0x10, 0xFF}, 1,
         [](GuestMachine& m) { EXPECT_EQ(m.peek(guest::sound_music_image + 3), 0xFD); }},
        {"FC 0 runs the body 256 times", 0, {0xE2, 0x00, 0x05, 0xFC, 0x00, 0xE3, 0x01, 0xFD, 0xF3, 0x10, 0xFF}, 1,
         [](GuestMachine& m) {
             // The counter is lowered before it is tested, so 0 wraps round to 256 passes: 0500h -
             // 256 = 0400h.
             EXPECT_EQ(m.peek(guest::sound_music_image + 3), 0x00);
             EXPECT_EQ(m.peek(guest::sound_music_image + 4), 0x04);
         }},
        {"nested loops", 0, {0xF0, 0x00, 0xFC, 0x02, 0xFC, 0x03, 0xF1, 0x01, 0xFD, 0xFD, 0xF3, 0x10, 0xFF}, 1,
         [](GuestMachine& m) {
             // The inner loop adds 1 three times in each of the two outer passes. The stack
             // pointer back at its top shows that both loops took their entries off again.
             EXPECT_EQ(voice(m, guest::voice_volume) >> 4, 6);
             EXPECT_EQ(voice(m, guest::voice_seq_sp), m.peek(0x548E + V));
         }},
        {"FE pans the channel in the music layer", 8, {0xFE, 0x01, 0xF3, 0x10, 0xFF}, 1,
         [](GuestMachine& m) {
             // Bit 0 of the operand is the left side and bit 1 the right. For channel 3 left is
             // bit 6 of NR51, 40h; on channel 4 both sides give 80h | 08h = 88h.
             EXPECT_EQ(m.peek(guest::music_panning + 2), 0x40);
             EXPECT_EQ(m.peek(guest::effect_panning + 2), 0x00);
         }},
        {"FE both sides on channel 4", 0x0C, {0xFE, 0x03, 0xF3, 0x10, 0xFF}, 1,
         [](GuestMachine& m) { EXPECT_EQ(m.peek(guest::music_panning + 3), 0x88); }},
        {"FF ends the voice, its script halted and its volume 0", 0, {0xF0, 0x0F, 0x20, 0xFF}, 3,
         [](GuestMachine& m) {
             // 20h lasts two updates, so the third one reads FFh. The voice is freed and the
             // pointer stays on the FFh instead of moving past it.
             EXPECT_EQ(voice(m, guest::voice_length), 0);
             EXPECT_EQ(voice(m, guest::voice_script_wait), 0xFF);  // 0, then the script step of the same update
             EXPECT_EQ(voice(m, guest::voice_volume) & 0x0F, 0);
             EXPECT_EQ(m.peek(guest::sound_music_image + 2) >> 4, 0);
             EXPECT_EQ(voice(m, guest::voice_seq_ptr), (sequence_at(0) + 3) & 0xFF);  // on the FFh byte
         }},
        {"notes of length 0 are all set in one update", 0, {0x80, 0x82, 0x04, 0xFF}, 1,
         [](GuestMachine& m) {
             // 80h and 82h have length code 4, which is 0 in this set, so the driver reads on to
             // 04h: offset 4 from base note 24h, length 1. The image shows the last of the three
             // notes.
             EXPECT_EQ(m.peek(guest::sound_music_image + 3), frequency_entry(m, 0x28).second);
             EXPECT_EQ(voice(m, guest::voice_length), 1);
             EXPECT_EQ(voice(m, guest::voice_seq_ptr), (sequence_at(0) + 3) & 0xFF);
         }},
        {"length code 6 takes the next byte", 0, {0xC0, 0x21, 0xFF}, 1,
         [](GuestMachine& m) {
             // Both bytes belong to the note, so the pointer ends up two bytes on, at the FFh.
             EXPECT_EQ(voice(m, guest::voice_length), 0x21);
             EXPECT_EQ(voice(m, guest::voice_seq_ptr), (sequence_at(0) + 2) & 0xFF);
         }},
        {"a note without a gate releases at a rest, in the same update", 0, {0x20, 0x30, 0xFF}, 3,
         [](GuestMachine& m) {
             // 20h plays for two updates and the rest 30h is read in the third. The release script
             // starts in that same update and its first byte, 50h, sets volume 0 and ends the
             // script's turn, which leaves the pointer one byte on.
             EXPECT_EQ(voice(m, guest::voice_release), 0);
             EXPECT_EQ(voice(m, guest::voice_script_ptr), (kRelease0 + 1) & 0xFF);
             EXPECT_EQ(voice(m, guest::voice_volume) & 0x0F, 0);
         }},
        {"a rest after the release leaves it done", 0, {0xF4, 0x40, 0x40, 0x30, 0xFF}, 5,
         [](GuestMachine& m) {
             // The note has length 4 and gate 40h: 4 x 40h = 0100h, so the release point is 1 and
             // is counted down to 0 in the note's first update. The rest is read in the fifth
             // update, with the release long done.
             EXPECT_EQ(voice(m, guest::voice_release), 0);
             EXPECT_EQ(voice(m, guest::voice_script_ptr), (kRelease0 + 1) & 0xFF);  // halted on its FFh
         }},
        {"noise notes set NR43; bit 4 keeps it", 0x0C, {0x03, 0x14, 0xFF}, 2,
         [](GuestMachine& m) {
             // On channel 4 the low four bits pick a byte of the noise table, so 03h takes entry
             // 3. 14h has bit 4 set and leaves that value, but it still restarts the script: the
             // pointer is one byte on, where a script left running would be at two.
             EXPECT_EQ(m.peek(guest::sound_music_image + 0x12), m.peek(kNoiseTable + 3));
             EXPECT_EQ(voice(m, guest::voice_script_ptr), (kNoteOn + 1) & 0xFF);  // restarted by the kept note
         }},
        {"a noise rest", 0x0C, {0x0F,
                                0xFF}, 1, [](GuestMachine& m) { EXPECT_EQ(m.peek(guest::sound_music_image + 0x12),
                                                                          0); }},
        {"wave notes switch the wave channel on", 8, {0x00, 0xFF}, 1,
         [](GuestMachine& m) {
             // Offset 0Ah is NR30, which the setup cleared before the updates, so the 80h comes
             // from the note. Offset 0Dh is NR33, the low byte of base note 24h.
             EXPECT_EQ(m.peek(guest::sound_music_image + 0x0A), 0x80);
             EXPECT_EQ(m.peek(guest::sound_music_image + 0x0D), frequency_entry(m, 0x24).second);
         }, {}, [](GuestMachine& m) { m.poke(guest::sound_music_image + 0x0A, 0x00); }},
        {"a rest of length 0 reads on in the same update", 0, {0x90, 0x02, 0xFF}, 1,
         [](GuestMachine& m) {
             // 90h is a rest with length code 4, so length 0. The note 02h after it is read at
             // once: 24h + 2 = 26h, length 1.
             EXPECT_EQ(m.peek(guest::sound_music_image + 3), frequency_entry(m, 0x26).second);
             EXPECT_EQ(voice(m, guest::voice_length), 1);
         }},
    };
    run_sequence_cases(cases);
}

// With bit 7 set in the record number the script runs from the F6h command on and is shared by the
// notes that follow, while a rest still starts the record's release script.
TEST(GuestSoundDriver, ScriptRecordWithBit7StartsItsScriptAtOnceAndNotesLeaveIt) {
    Piece p;
    p.voices = {{0, {0xF6, 0x85, 0x20, 0x20, 0x30, 0xFF}}};
    // Both lie beyond the scripts of record 0 at 7E00h and 7E10h, which stay in the image, so
    // starting the wrong record would give volume 15 or 0 and not 12, 10 or 3.
    const uint16_t record5_on = kScripts + 0x40, record5_off = kScripts + 0x50;
    // Record 5 is at offset 5 x 4 = 20. The driver computes with the whole 85h, but in eight bits
    // 4 x 85h = 214h is 14h, which is 20 again, so bit 7 drops out of the address.
    p.extra = {{5, kRecords + 20, cat({word(record5_on), word(record5_off)})},
               {5, record5_on, {0x4C, 0x01, 0x4A, 0x05, 0xFF}},
               {5, record5_off, {0x43, 0x05, 0xFF}}};
    run_both(patches_for(p, false), [&](GuestMachine& m) {
        start_driver(m);
        tune(m, kTune);
        updates(m, 1);
        EXPECT_EQ(voice(m, guest::voice_script_record), 0x85);
        EXPECT_EQ(voice(m, guest::voice_script_ptr), (record5_on + 2) & 0xFF);  // volume 12, then waiting
        EXPECT_EQ(voice(m, guest::voice_volume) & 0x0F, 0x0C);
        // The first note has length 2, so the second note is read in the third update. A restarted
        // script would be back at offset 2 with volume 12.
        updates(m, 2);  // volume 10 in the second update; the next note does not restart the script
        EXPECT_EQ(voice(m, guest::voice_script_ptr), (record5_on + 4) & 0xFF) << "the script went on";
        EXPECT_EQ(voice(m, guest::voice_volume) & 0x0F, 0x0A);
        updates(m, 2);  // the rest starts record 5's release script: offset 4 x 85h + 2
        EXPECT_EQ(voice(m, guest::voice_volume) & 0x0F, 0x03);
    }, true);
}

// ---- Second scripts ----

TEST(GuestSoundDriver, SecondScriptBytes) {
    // A case is a note-on script, run by the one note of a fixed sequence, and a check after a
    // number of updates.
    struct Case {
        const char* name;
        uint8_t channel;
        Bytes script;
        int updates;
        std::function<void(GuestMachine&)> check;
    };
    // Volumes set with 4xh let the script read on, and 5xh ends its turn for this update. Steps
    // take the low nibble as a signed number: 73h is +3, so 14 becomes 15, and 6Bh is -5, so 2
    // becomes 0.
    const std::vector<Case> cases = {
        {"41h then 12h: volume 1 and a wait of 18 in one update", 0, {0x41, 0x12, 0x4F, 0xFF}, 1,
         [](GuestMachine& m) {
             // Scale and script volume share a byte, the scale in the upper nibble. The script may
             // change the lower one alone.
             EXPECT_EQ(voice(m, guest::voice_volume), 0xF1) << "scale 15 kept, volume 1";
             EXPECT_EQ(voice(m, guest::voice_script_wait), 18);
         }},
        {"51h ends the update after the volume", 0, {0x51, 0x12, 0xFF}, 1,
         [](GuestMachine& m) {
             EXPECT_EQ(voice(m, guest::voice_script_wait), 1);
             EXPECT_EQ(voice(m, guest::voice_script_ptr), (kNoteOn + 1) & 0xFF);
         }},
        {"a wait of 0 waits 256 updates", 0, {0x00, 0x5F, 0xFF}, 3,
         [](GuestMachine& m) { EXPECT_EQ(voice(m, guest::voice_script_wait), 254); }},
        {"volume steps are kept within 0-15", 0, {0x4E, 0x73, 0x00}, 1,
         [](GuestMachine& m) { EXPECT_EQ(voice(m, guest::voice_volume) & 0x0F, 15); }},
        {"a volume step from 15 up stays 15", 0, {0x4F, 0x61, 0x00}, 1,
         [](GuestMachine& m) { EXPECT_EQ(voice(m, guest::voice_volume), 0xFF); }},
        {"volume steps down to 0", 0, {0x42, 0x6B, 0x00}, 1,
         [](GuestMachine& m) { EXPECT_EQ(voice(m, guest::voice_volume) & 0x0F, 0); }},
        {"pitch steps move the 16-bit frequency", 0, {0x27, 0x37, 0x29, 0x00}, 3,
         [](GuestMachine& m) {
             // The low nibble of a pitch step is signed, so 27h and 37h add 7 each and 29h takes 7
             // away: 7 more than the table's frequency in all. The sum is made in 16 bits so that
             // a carry reaches NR14.
             const auto [high, low] = frequency_entry(m, 0x24);
             const int f = (high << 8 | low) + 7 + 7 - 7;
             EXPECT_EQ(m.peek(guest::sound_music_image + 3), f & 0xFF);
             EXPECT_EQ(m.peek(guest::sound_music_image + 4), f >> 8);
         }},
        {"duty into bits 7-6 of NRx1", 4, {0x83, 0x00}, 1,
         [](GuestMachine& m) { EXPECT_EQ(m.peek(guest::sound_music_image + 6), 0xC0); }},
        {"F0 sets register 0: the sweep", 0, {0xF0, 0x77, 0x00}, 1,
         [](GuestMachine& m) { EXPECT_EQ(m.peek(guest::sound_music_image + 0), 0x77); }},
        {"FFh halts on itself", 0, {0x5F, 0xFF}, 3,
         [](GuestMachine& m) {
             EXPECT_EQ(voice(m, guest::voice_script_wait), 0xFF);  // set to 0, then counted down once
             EXPECT_EQ(voice(m, guest::voice_script_ptr), (kNoteOn + 1) & 0xFF);
         }},
        {"A0h-DFh stay where they are", 0, {0x5F, 0xA5, 0x40, 0xFF}, 2,
         [](GuestMachine& m) {
             // The second update meets A5h and leaves the pointer on it. The 40h behind it would
             // set volume 0, so volume 15 shows that it was not reached.
             EXPECT_EQ(voice(m, guest::voice_script_ptr), (kNoteOn + 1) & 0xFF);
             EXPECT_EQ(voice(m, guest::voice_volume) & 0x0F, 15);
         }},
        {"flow commands on the script stack", 0, {0xFC, 0x03, 0x61, 0xFD, 0x00}, 1,
         [](GuestMachine& m) { EXPECT_EQ(voice(m, guest::voice_volume) & 0x0F, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Piece p;
        // Scale 15 lets the script's volume through unchanged. The single note has length 1, and
        // the wait of 60h updates after it keeps the sequence from starting the script again while
        // it is checked.
        p.voices = {{c.channel, {0xF0, 0x0F, 0x00, 0xF3, 0x60, 0xFF}}};
        p.note_on = c.script;
        run_both(patches_for(p, false), [&](GuestMachine& m) {
            start_driver(m);
            tune(m, kTune);
            updates(m, c.updates);
            c.check(m);
        }, true);
    }
}

// Wave patterns do not go through the image and the mirror: the script step writes wave memory
// itself, before the flush. The number of the loaded pattern is remembered, so that the same
// pattern is not loaded twice.
TEST(GuestSoundDriver, WavePatternGoesStraightToTheHardwareOnceAndRestartsChannel3) {
    Piece p;
    p.voices = {{8, {0xF0, 0x0F, 0x00, 0x00, 0xF3, 0x60, 0xFF}}};
    p.note_on = {0x81, 0x5F, 0x00};
    run_both(patches_for(p, false), [&](GuestMachine& m) {
        start_driver(m);
        tune(m, kTune);
        // Read before the update, because the flush at the end of it brings the mirror up to the
        // new note's frequency, while the restart still uses the old value.
        const uint8_t mirror_nr34 = m.peek(guest::sound_register_mirror + 0x0E);
        std::vector<SoundWrite> writes;
        ASSERT_TRUE(call_logging(m, 0x4E0B, &writes));
        // The wave channel is switched off first, since the hardware does not give dependable
        // access to wave memory while the channel is playing.
        std::vector<SoundWrite> expected = {{NR30, 0x00}};
        // Patterns are 16 bytes each, so the script byte 81h, pattern 1, is found at kWaveTable +
        // 16.
        for (int i = 0; i < 16; ++i)
            expected.push_back({static_cast<uint16_t>(0xFF30 + i), m.peek(static_cast<uint16_t>(kWaveTable + 16 + i))});
        expected.push_back({NR30, 0x80});
        expected.push_back({NR34, static_cast<uint8_t>(mirror_nr34 | 0x80)});
        // Has to stop the test when the log is too short, because the next line takes that many
        // elements from it.
        ASSERT_GE(writes.size(), expected.size());
        EXPECT_EQ(std::vector<SoundWrite>(writes.begin(), writes.begin() + static_cast<long>(expected.size())), expected);
        EXPECT_EQ(m.peek(guest::wave_pattern_loaded), 1);
        // The second note selects the same pattern: no register is touched before the flush.
        writes.clear();
        ASSERT_TRUE(call_logging(m, 0x4E0B, &writes));
        // Looks at wave memory alone, FF30h-FF3Fh, since the flush of the same update is in this
        // log too and may write other registers.
        for (const SoundWrite& w : writes) EXPECT_FALSE(w.reg >= 0xFF30 && w.reg <= 0xFF3F) << w;
    }, true);
}

// Calls the volume routine by itself for voice 7 with its inputs poked in, instead of reaching
// each combination through a sequence and a script.
TEST(GuestSoundDriver, OutputVolumeFromScaleScriptVolumeAndLayer) {
    struct Case {
        uint8_t volume, layer, channel, envelope;  // voice_volume (scale, script), layer volume, channel, NRx2
        uint8_t nrx2;                              // the image's NRx2 (NR32 on the wave channel)
    };
    // The rows fit scale + volume - 15, not below 0: 8 + 10 - 15 = 3, with the envelope's 0Bh kept
    // below it. The layer takes off what its upper nibble lacks to 15, so 7Fh takes 8 and 15
    // becomes 7. The wave channel has four levels, so the result is turned into one of NR32's
    // codes.
    const std::vector<Case> cases = {
        {0x8A, 0xFF, 0x00, 0x0B, 0x3B},  // scale 8, volume 10: 3; envelope bits kept
        {0x0F, 0xFF, 0x00, 0x00, 0x00},  // scale 0 gives 0 whatever the script sets
        {0xFF, 0x7F, 0x05, 0x08, 0x78},  // layer volume 7: 15 - 8
        {0xFF, 0xFF, 0x0A, 0x00, 0x20},  // wave: 15 gives 100 %
        {0xF5, 0xFF, 0x0A, 0x00, 0x40},  // wave: 5 gives 50 %
        {0xF2, 0xFF, 0x0A, 0x00, 0x60},  // wave: 2 gives 25 %
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.volume) << " layer " << int(c.layer) << " channel "
                                        << int(c.channel));
        run_both({}, [&](GuestMachine& m) {
            start_driver(m);
            m.poke(guest::voice_volume + V, c.volume);
            m.poke(guest::music_layer_volume, c.layer);
            m.poke(guest::voice_channel + V, c.channel);
            // 2Eh is the value the update leaves there after the music layer. It has to be set by
            // hand because the routine is called outside an update and uses it to find the layer's
            // image.
            m.poke(guest::layer_image_offset, 0x2E);
            // Channel is already the register offset here, so + 2 is NRx2. The value poked holds
            // the envelope bits that must survive the new volume.
            m.poke(static_cast<uint16_t>(guest::sound_music_image + c.channel + 2), c.envelope);
            m.ctx()->b = V;
            // DE is given a known value because the caller relies on the routine to keep it.
            m.set_de(0x1234);
            ASSERT_TRUE(m.call(0x5347));
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::sound_music_image + c.channel + 2)), c.nrx2);
            EXPECT_EQ(m.de(), 0x1234);
        }, true);
    }
}

// The routine multiplies A by E and returns the product in HL. The largest product, 255 x 255 =
// 65025, still fits in 16 bits.
TEST(GuestSoundDriver, MultiplyOnTheSquaresTable) {
    // 200 and 7 are given both ways round, so that the result can't depend on which factor is the
    // larger one.
    for (const std::pair<int, int>& factors : {std::pair<int, int>{0, 0}, {1, 1}, {3, 5}, {0x80, 0x80}, {255, 255},
                                              {200, 7}, {7, 200}, {0x10, 0xFF}, {0xFE, 0x81}}) {
        const int a = factors.first, e = factors.second;
        SCOPED_TRACE(testing::Message() << a << " x " << e);
        run_both({}, [&](GuestMachine& m) {
            // The same first steps as start_driver but without 4C4Ah: the multiplication needs the
            // table built by these calls and none of the voices or registers.
            m.map_bank(5);
            ASSERT_TRUE(m.call(0x21BB));
            ASSERT_TRUE(m.call(0x4B30));
            m.ctx()->a = static_cast<uint8_t>(a);
            m.set_bc(0x1357);
            // D is set to 24h although it is no factor, to check that the routine gives DE back
            // whole, and BC with it.
            m.set_de(static_cast<uint16_t>(0x2400 | e));
            ASSERT_TRUE(m.call(0x53D3));
            EXPECT_EQ(m.hl(), a * e);
            EXPECT_EQ(m.bc(), 0x1357);
            EXPECT_EQ(m.de(), 0x2400 | e);
        });
    }
}

// ---- The update: layers over time ----

TEST(GuestSoundDriver, AnEffectInterruptsTheMusicOnItsChannelAndTheMusicReturns) {
    // Music: channel 1 holds a note (frequency 0321h) with volume 15. Effect: channel 1, frequency 0456h, for
    // 3 updates. While the effect runs the music keeps playing into its image; afterwards the flush writes back
    // the music's registers that differ.
    Piece music;
    // The frequency is set with E2h and not by a note, so the expected register bytes are plain:
    // low 21h, high 03h. Both sides are on, which makes the music's panning for channel 1 equal to
    // 11h.
    music.voices = {{0, {0xF0, 0x0F, 0xFE, 0x03, 0xE2, 0x21, 0x03, 0xF3, 0x60, 0xFF}}};
    std::vector<Patch> patches = patches_for(music, false);
    // patches_for has placed one sequence, in the slot at 7B20h, so these addresses are free. They
    // would fall into the range of slot 2 if the music had three voices.
    const uint16_t effect_header = 0x7C80, effect_sequence = 0x7CA0;
    patches.push_back({5, effect_header, cat({{1}, word(effect_sequence), {0x00}})});
    patches.push_back({5, effect_sequence, {0xF0, 0x0F, 0xFE, 0x02, 0xE2, 0x56, 0x04, 0xF3, 0x03, 0xFF}});
    // The three table entries are written by hand because patches_for was called for a tune, and
    // it places either a tune or an effect at the one kHeader.
    patches.push_back({5, static_cast<uint16_t>(kEffectTable + 2 * kEffect), word(effect_header)});
    patches.push_back({5, static_cast<uint16_t>(kMaskTable + kEffect), {0x01}});
    patches.push_back({5, static_cast<uint16_t>(kPriorityTable + kEffect), {4}});
    run_both(patches, [](GuestMachine& m) {
        start_driver(m);
        tune(m, kTune);
        updates(m, 2);
        EXPECT_EQ(m.peek(guest::sound_register_mirror + 3), 0x21);
        effect(m, kEffect);
        std::vector<SoundWrite> writes;
        ASSERT_TRUE(call_logging(m, 0x4E0B, &writes));
        EXPECT_EQ(m.peek(guest::effect_channel_mask), 0x01);
        // Both layers have volume 15, so NR12 does not change and NR14 is written once, without a
        // restart. The effect is panned to the right alone, which gives 01h in NR51.
        EXPECT_EQ(writes, (std::vector<SoundWrite>{{NR13, 0x56}, {NR14, 0x04}, {NR51, 0x01}}));
        m.poke(guest::sound_music_image + 3, 0x22);  // the music moves on underneath
        writes.clear();
        ASSERT_TRUE(call_logging(m, 0x4E0B, &writes));
        // The changed byte in the music image causes no write while the effect owns the channel.
        // The next two updates use up the rest of the effect's wait of 3, and the fourth reads its
        // FFh.
        EXPECT_EQ(writes, (std::vector<SoundWrite>{{NR51, 0x01}}));
        updates(m, 1);
        writes.clear();
        ASSERT_TRUE(call_logging(m, 0x4E0B, &writes));  // the effect ends: its channel is the music's again
        EXPECT_EQ(m.peek(guest::effect_channel_mask), 0x00);
        EXPECT_EQ(m.peek(guest::effect_voice_priority + 3), 0xFF);
        // The 22h poked in during the effect now reaches NR13, and not the 21h heard before it,
        // because the flush compares the current music image with the mirror. NR51 returns to 11h.
        EXPECT_EQ(writes, (std::vector<SoundWrite>{{NR13, 0x22}, {NR14, 0x03}, {NR51, 0x11}}));
    }, true);
}

// A request leaves the voice with length 1 and touches no sequence byte. The first command
// therefore takes effect in the update after it, not in the request.
TEST(GuestSoundDriver, AVoiceSetUpReadsItsSequenceInTheFirstUpdate) {
    Piece p;
    p.voices = {{0, {0xE1, 0x42, 0xF3, 0x01, 0xE1, 0x43, 0xF3, 0x10, 0xFF}}};
    run_both(patches_for(p, false), [](GuestMachine& m) {
        start_driver(m);
        tune(m, kTune);
        EXPECT_EQ(m.peek(guest::sound_marker), 0);
        updates(m, 1);
        EXPECT_EQ(m.peek(guest::sound_marker), 0x42);
        updates(m, 1);  // a length of 1 reads on in the next update
        EXPECT_EQ(m.peek(guest::sound_marker), 0x43);
        // The update handles the music layer last and leaves its offset behind.
        EXPECT_EQ(m.peek(guest::layer_image_offset), 0x2E);
    }, true);
}

}  // namespace
}  // namespace guest_test
