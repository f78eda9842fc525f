// Bank 6's scene steps in both execution forms: the exit sequence's room change, the options screen's sound page,
// the level tile loader and the closing sequence's text roll and panorama.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "guest_machine.h"
#include "snapshot.h"

namespace guest_test {
namespace {

// Points inside bank 6's scene code that have no label of their own.
constexpr uint16_t options_page2_loop = 0x658A;     // the options page 2's loop
constexpr uint16_t closing_text_roll = 0x49C3;      // the text roll's straight code
constexpr uint16_t closing_panorama_loop = 0x4B48;  // the panorama's scroll loop
constexpr uint16_t closing_sixth_screen = 0x4C9A;
constexpr uint16_t closing_choice = 0x4D0F;  // the choice of ending, after the seventh screen
constexpr uint8_t kTileDigit0 = 0x72;

void press(uint8_t buttons) {
    g_joypad_buttons = static_cast<uint8_t>(~buttons & 0x0F);
    g_joypad_dpad = static_cast<uint8_t>(~(buttons >> 4) & 0x0F);
}

void steps_for(GuestMachine& m, int frames) {
    const uint64_t start = m.total_cycles();
    while (m.total_cycles() - start < static_cast<uint64_t>(frames) * 70224) m.step();
}

std::vector<uint8_t> a_values(const GuestMachine::Watch& w) {
    std::vector<uint8_t> values;
    for (const GuestMachine::Watch::Registers& r : w.registers) values.push_back(r.a);
    return values;
}

// ---- Exit sequence: the step list ----

// The room's step list, placed in WRAM by pointing its entry of exit_script_table there: each step's start
// actions, its per-frame actions for as many frames as it counts, and its end.
TEST(GuestExitSequence, StepsRunTheirActionsForTheirFramesAndEndAsTheyAsk) {
    struct Case {
        const char* what;
        std::vector<uint8_t> steps;
        uint16_t end;  // where the sequence leaves (bank 6 for 4xxx)
        int frames, speed_loads, scroll_rights, scroll_ups, script_starts;
        uint16_t speed;  // actor_speed at the end, whole byte high
    };
    const Case cases[] = {
        {"speed, then scroll right for two frames, then the end",
         {2, 0x01, 0x01, 0x80, 1, 0x80},
         guest::exit_sequence_return,
         3,
         1,
         2,
         0,
         0,
         0x0180},
        {"an upward step of 3 frames and a script step",
         {3, 0x02, 0x00, 0x40, 1, 0x10, 0x34, 0x12, 1, 0x80},
         guest::exit_sequence_return,
         5,
         1,
         0,
         3,
         1,
         0x0040},
        {"bits 0 and 1: two operand pairs, the second one kept",
         {1, 0x03, 0x02, 0x00, 0x00, 0x20, 1, 0x80},
         guest::exit_sequence_return,
         2,
         2,
         1,
         1,
         0,
         0x0020},
        {"bit 7 ends before the step's other actions",
         {1, 0x81, 0x05, 0x00},
         guest::exit_sequence_return,
         1,
         0,
         0,
         0,
         0,
         0x0000},
        {"bits 5 and 3: the closing sequence", {1, 0x28}, guest::closing_sequence, 1, 0, 0, 0, 0, 0x0000},
        {"bit 3: the next level", {2, 0x08}, guest::level_start, 1, 0, 0, 0, 0, 0x0000},
        {"a frame count of 0 lasts 256 frames",
         {0, 0x00, 1, 0x80},
         guest::exit_sequence_return,
         257,
         0,
         0,
         0,
         0,
         0x0000},
    };
    const std::vector<uint8_t> image = guest_image();
    auto word = [&](size_t at) { return static_cast<uint16_t>(image[at] | image[at + 1] << 8); };
    constexpr uint8_t kLevel = 1, kRoom = 2;
    const uint16_t rooms = word(6 * 0x4000 + (guest::exit_script_table - 0x4000) + 2 * kLevel);
    const std::vector<Patch> to_wram = {{6, static_cast<uint16_t>(rooms + 2 * kRoom), {0x00, 0xC8}}};
    const uint16_t actor_scripts = word(6 * 0x4000 + (guest::exit_actor_script_table - 0x4000) + 2 * kLevel);
    const uint16_t actor_script = word(6 * 0x4000 + (actor_scripts - 0x4000) + 2 * kRoom);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both(to_wram, [&](GuestMachine& m) {
            ASSERT_TRUE(m.start_game());
            m.map_bank(6);
            m.poke(guest::level_index, kLevel);
            m.poke(guest::room_index, kRoom);
            m.poke(guest::actor_speed, {0x00, 0x00});
            m.poke(guest::fade_control, static_cast<uint8_t>(m.peek(guest::fade_control) | 0x10));
            for (size_t i = 0; i < t.steps.size(); ++i) m.poke(static_cast<uint16_t>(0xC800 + i), t.steps[i]);
            GuestMachine::Watch& frames = m.watch(guest::scene_frame_step, 6);
            GuestMachine::Watch& speed = m.watch(guest::exit_step_speed, 6);
            GuestMachine::Watch& right = m.watch(guest::exit_scroll_right, 6);
            GuestMachine::Watch& up = m.watch(guest::exit_scroll_up, 6);
            GuestMachine::Watch& scripts = m.watch(guest::exit_step_scripts, 6);
            scripts.keep_registers = true;
            GuestMachine::Watch& start = m.watch(guest::start_scripts);
            start.keep_registers = true;
            m.ctx()->pc = guest::exit_sequence;
            const uint64_t start_cycle = m.total_cycles();
            ASSERT_TRUE(m.step_to(t.end, t.end >= 0x4000 ? 6 : -1, 300u * 70224u)) << "the sequence's end";
            EXPECT_EQ(frames.hits, t.frames) << "frames";
            const uint64_t elapsed = (m.total_cycles() - start_cycle + 35112) / 70224;
            EXPECT_GE(elapsed + 1, static_cast<uint64_t>(t.frames)) << "a VBlank between the frames";
            EXPECT_LE(elapsed, static_cast<uint64_t>(t.frames) + 1) << "a VBlank between the frames";
            EXPECT_EQ(speed.hits, t.speed_loads) << "speed loads";
            EXPECT_EQ(right.hits, t.scroll_rights) << "frames of scroll right";
            EXPECT_EQ(up.hits, t.scroll_ups) << "frames of scroll up";
            EXPECT_EQ(scripts.hits, t.script_starts) << "script starts";
            if (t.script_starts) {
                EXPECT_EQ(scripts.registers.back().hl, 0xC806) << "the script step's operand";
                // The step's scripts: script A the operand word, script B the walk's, for slot 0.
                EXPECT_EQ(start.registers.back().de, 0x1234) << "the script step's script A";
                EXPECT_EQ(start.registers.back().hl, guest::exit_walk_script_b) << "the script step's script B";
                EXPECT_EQ(start.registers.back().bc, 0x0000) << "the script step's slot";
            }
            EXPECT_EQ(m.peek(guest::actor_speed) << 8 | m.peek(guest::actor_speed + 1), t.speed) << "actor_speed";
            EXPECT_EQ(m.peek(guest::fade_control) & 0x10, 0x00) << "fade_control bit 4 cleared";
            EXPECT_EQ(m.peek(guest::view_col_limit), m.peek(guest::view_col_max)) << "view_col_limit = view_col_max";
            if (t.end == guest::level_start) EXPECT_EQ(m.peek(guest::level_index), kLevel + 1) << "the next level";
            // Slot 0's exit scripts, first of all: script A 157Ah, script B the room's entry of the actor table.
            ASSERT_FALSE(start.registers.empty());
            EXPECT_EQ(start.registers.front().de, guest::actor_base_script) << "slot 0's script A";
            EXPECT_EQ(start.registers.front().hl, actor_script) << "slot 0's script B";
            EXPECT_EQ(start.registers.front().bc, 0x0000) << "slot 0";
        });
    }
}

// ---- Exit sequence: room change ----

// The step's three bytes {room, view column, view row}: the room is loaded and its view drawn at the new origin
// with the fine scroll at 0; only level 4's room 0 requests tune 12h, before the LCD goes on again.
TEST(GuestExitRoomChange, LoadsTheRoomAtTheStepsOriginAndOnlyLevel4Room0RequestsTune12) {
    struct Case {
        uint8_t level, room, column, row;
        bool tune_12;
    };
    for (const Case& t : {Case{4, 0, 2, 1, true}, Case{4, 1, 1, 1, false}, Case{3, 0, 1, 1, false},
                          Case{0, 0, 3, 2, false}}) {
        SCOPED_TRACE(testing::Message() << "level " << int(t.level) << " room " << int(t.room));
        run_both([&](GuestMachine& m) {
            ASSERT_TRUE(m.start_game());
            m.map_bank(6);
            m.poke(guest::level_index, t.level);
            m.poke(guest::room_index, 0x09);
            m.poke(guest::scroll_x, 0x35);
            m.poke(guest::scroll_y, 0x47);
            m.poke(0xC800, {t.room, t.column, t.row, 0xEE});
            m.set_hl(0xC800);
            m.ctx()->a = 0x5A;
            m.set_flags(0x50);
            GuestMachine::Watch& tune = m.watch(guest::request_tune);
            tune.keep_registers = true;
            GuestMachine::Watch& effect = m.watch(guest::request_sound_effect);
            effect.keep_registers = true;
            GuestMachine::Watch& lcd = m.watch(guest::lcd_on);
            m.poke(guest::oam_prev_fill, 0x10);
            const Snapshot at_spawn(m, guest::load_level_objects, 0, {guest::oam_prev_fill});
            ASSERT_TRUE(m.call_stepped(guest::exit_step_room, 400u * 70224u));
            EXPECT_EQ(at_spawn[guest::oam_prev_fill], 0xFF) << "every sprite entry to be hidden after the change";
            EXPECT_EQ(m.hl(), 0xC803) << "HL past the step's three bytes";
            EXPECT_EQ(m.ctx()->a, 0x5A) << "AF kept";
            EXPECT_EQ(m.flags(), 0x50) << "AF kept";
            EXPECT_EQ(m.peek(guest::room_index), t.room);
            EXPECT_EQ(m.peek(guest::view_origin), t.column);
            EXPECT_EQ(m.peek(guest::view_origin + 1), t.row);
            EXPECT_EQ(m.peek(guest::scroll_x), 0x00);
            EXPECT_EQ(m.peek(guest::scroll_y), 0x00);
            const std::vector<uint8_t> effects = a_values(effect);
            EXPECT_NE(std::find(effects.begin(), effects.end(), 0xFF), effects.end()) << "sound effects stopped";
            const std::vector<uint8_t> tunes = a_values(tune);
            EXPECT_EQ(std::count(tunes.begin(), tunes.end(), 0x12), t.tune_12 ? 1 : 0) << "tune 12h requests";
            if (t.tune_12) EXPECT_LT(tune.last_cycle, lcd.first_cycle) << "tune 12h before the LCD goes on";
            EXPECT_EQ(lcd.hits, 1);
            EXPECT_EQ(m.read_io(guest::LCDC) & 0x80, 0x80) << "the LCD on again";
            // The view: the background's blocks are the map cells from the origin on.
            const int width = m.peek(guest::map_width);
            const int first = (t.row - 1) * width + t.column - 1;
            for (int row = 0; row < 8; ++row) {
                for (int col = 0; col < 10; ++col) {
                    const uint8_t code = m.peek(static_cast<uint16_t>(guest::map_buffer + first + row * width + col));
                    EXPECT_EQ(m.peek(static_cast<uint16_t>(0x9800 + row * 0x40 + col * 2)),
                              m.peek(static_cast<uint16_t>(guest::cell_tile_table + 4 * code)))
                        << "view cell " << col << "," << row;
                }
            }
        });
    }
}

// ---- Actor loss ----

// A loss with tries left: the effect, the music off, the timers and marks cleared (in level 4 the room's area
// flag too), 1 frame with the objects and 59 without, the defeat scene of 160 frames with its tune and scripts,
// one try less and the restart at the room's record of restart_table; with one try left the game over instead.
// The fall (6:4639) differs only in the health it zeroes first.
TEST(GuestActorLoss, RestartAtTheRoomsRecordOrTheGameOver) {
    struct Case {
        const char* what;
        uint16_t entry;
        uint8_t level, room, tries;
    };
    const Case cases[] = {
        {"a fall in level 0", guest::actor_fell, 0, 1, 3},
        {"a defeat in level 4, room 6", guest::actor_lost, 4, 6, 2},
        {"a fall on the last try: the game over", guest::actor_fell, 0, 0, 1},
    };
    const std::vector<uint8_t> image = guest_image();
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        const uint16_t rooms = static_cast<uint16_t>(image[guest::restart_table + 2 * t.level] |
                                                     image[guest::restart_table + 1 + 2 * t.level] << 8);
        const uint8_t* record = &image[rooms + 5u * t.room];
        const bool restart = t.tries > 1;
        run_both([&](GuestMachine& m) {
            ASSERT_TRUE(m.start_game());
            m.map_bank(6);
            m.poke(guest::level_index, t.level);
            m.poke(guest::room_index, t.room);
            m.poke(guest::status_counter, t.tries);
            m.poke(guest::actor_health, {0x02, 0x05});  // health 2 of 5
            m.poke(guest::actor_timer_a, {0x11, 0x22, 0x33, 0x44});
            m.poke(guest::level_flags, 0x55);
            m.poke(guest::hit_cooldown, 0x66);
            m.poke(guest::obj_flags_b, 0xFF);
            m.poke(guest::level4_area_flags, {1, 1, 1, 1, 1});
            m.poke(guest::current_tune_id, 0x0A);  // current_tune_id
            m.poke(guest::state_flags_f, 0xFF);
            m.poke(guest::video_request_flags, 0x40);
            GuestMachine::Watch& effect = m.watch(guest::request_sound_effect);
            effect.keep_registers = true;
            GuestMachine::Watch& tune = m.watch(guest::request_tune);
            tune.keep_registers = true;
            GuestMachine::Watch& objects_wait = m.watch(guest::wait_frames_with_objects);
            objects_wait.keep_registers = true;
            GuestMachine::Watch& still_wait = m.watch(guest::wait_frames);
            still_wait.keep_registers = true;
            GuestMachine::Watch& scripts = m.watch(guest::start_scripts);
            scripts.keep_registers = true;
            GuestMachine::Watch& frozen = m.watch(guest::wait_frames_with_objects, -1, guest::state_flags_e);
            GuestMachine::Watch& flags_f = m.watch(guest::wait_frames, -1, guest::state_flags_f);
            GuestMachine::Watch& slot_flags = m.watch(guest::wait_frames, -1, guest::obj_flags_b);
            GuestMachine::Watch& health = m.watch(guest::game_over, 6, guest::actor_health);
            GuestMachine::Watch* area_flags[5];
            for (int k = 0; k < 5; ++k)
                area_flags[k] = &m.watch(guest::wait_frames, -1, static_cast<uint16_t>(guest::level4_area_flags + k));
            m.ctx()->pc = t.entry;
            ASSERT_TRUE(m.step_to(restart ? guest::main_loop : guest::game_over, restart ? -1 : 6, 600u * 70224u));
            const std::vector<uint8_t> effects = a_values(effect), tunes = a_values(tune);
            ASSERT_FALSE(effects.empty());
            EXPECT_EQ(effects.front(), 0x15) << "the loss's effect";
            ASSERT_GE(tunes.size(), 2u);
            EXPECT_EQ(tunes[0], 0xFF) << "the music off";
            EXPECT_EQ(tunes[1], 0x07) << "the defeat scene's tune";
            EXPECT_EQ(m.peek16(guest::actor_timer_a), 0x0000);
            EXPECT_EQ(m.peek16(guest::actor_timer_b), 0x0000);
            EXPECT_EQ(m.peek(guest::level_flags), 0x00) << "level_flags";
            EXPECT_EQ(m.peek(guest::hit_cooldown), 0x00) << "hit_cooldown";
            for (int k = 0; k < 5; ++k) {
                ASSERT_FALSE(area_flags[k]->values.empty());
                EXPECT_EQ(
                    area_flags[k]->values.front(),
                    t.level == 4 && k == image[6 * 0x4000 + (guest::area_flag_index_table - 0x4000) + t.room] ? 0 : 1)
                    << "level 4's area flag " << k << " during the loss";
            }
            ASSERT_FALSE(still_wait.registers.empty());
            EXPECT_EQ(still_wait.registers.front().a, 0x3B) << "59 frames without the objects";
            ASSERT_FALSE(scripts.registers.empty());
            EXPECT_EQ(scripts.registers.front().de, guest::defeat_script_a) << "the defeat's script A";
            EXPECT_EQ(scripts.registers.front().hl, guest::defeat_script_b) << "the defeat's script B";
            EXPECT_EQ(scripts.registers.front().bc, 0x0000) << "the defeat's scripts in slot 0";
            ASSERT_FALSE(flags_f.values.empty());
            EXPECT_EQ(flags_f.values.front(), 0x81) << "state_flags_f: only bits 7 and 0 kept";
            EXPECT_EQ(slot_flags.values.front(), 0xCF) << "slot 0's obj_flags_b bits 4 and 5 cleared";
            EXPECT_EQ(std::count_if(frozen.values.begin(), frozen.values.end(), [](uint8_t v) { return v & 0x20; }),
                      160)
                << "the scene's 160 frames with state_flags_e bit 5 (frozen)";
            std::vector<uint8_t> waits = a_values(objects_wait);
            EXPECT_GE(std::count(waits.begin(), waits.end(), 1), 161) << "1 frame, then the scene's 160";
            EXPECT_EQ(m.peek(guest::state_flags_e) & 0x20, 0x00) << "state_flags_e bit 5 cleared after the scene";
            if (!restart) {
                EXPECT_EQ(m.peek(guest::status_counter), 1) << "the last try is not written 0";
                EXPECT_EQ(health.values.back(), 0) << "no health";
                return;
            }
            EXPECT_EQ(m.peek(guest::status_counter), t.tries - 1) << "one try less";
            EXPECT_EQ(m.peek(guest::room_index), record[0]);
            EXPECT_EQ(m.peek(guest::view_origin), record[1]);
            EXPECT_EQ(m.peek(guest::view_origin + 1), record[2]);
            EXPECT_EQ(m.peek(guest::actor_health), 0x05) << "actor_health = actor_health_max";
            EXPECT_EQ(m.peek(guest::video_request_flags) & 0x40, 0x00) << "video_request_flags bit 6 cleared";
            EXPECT_EQ(m.peek(guest::status_bar_flags) & 0x10, 0x10) << "status_bar_flags bit 4";
            EXPECT_EQ(std::count(tunes.begin(), tunes.end(), 0x0A), t.level == 4 ? 0 : 1)
                << "the level's tune again, but in level 4";
        });
    }
}

// ---- Options screen: the sound page ----

// A button goes down for two frames and up for two: with joypad_edge_mask FFh the screen sees one press.
void tap(GuestMachine& m, uint8_t buttons) {
    press(buttons);
    steps_for(m, 2);
    press(0x00);
    steps_for(m, 2);
}

// From the title's loop (Down, Select and B held) into page 1, then Down twice and Start into page 2's loop.
void enter_sound_page(GuestMachine& m) {
    ASSERT_TRUE(m.run_to(0x407A, 6, 20'000'000));
    press(0x86);
    ASSERT_TRUE(m.step_to(0x63F9, 6, 20'000'000));
    press(0x00);
    steps_for(m, 3);
    tap(m, 0x80);
    tap(m, 0x80);
    press(0x08);
    // The ids as page 1 leaves them, and the byte after them, which the page's set-up leaves alone.
    ASSERT_TRUE(m.step_to(guest::options_page2, 6, 40'000'000));
    m.poke(guest::scratch_c, {0x33, 0x44, 0x55});
    press(0x00);
    ASSERT_TRUE(m.step_to(options_page2_loop, 6, 40'000'000));
    steps_for(m, 3);  // the release of Start seen
}

// What a handler posts in vram_update_list: the digits of an id (ones record, then tens), the two row marks, or
// nothing.
enum class Shown { Nothing, Tune, Effect, Marks };

std::vector<uint8_t> posted(Shown shown, uint8_t row, uint8_t tune, uint8_t effect) {
    auto digits = [](uint16_t ones_at, uint8_t id) {
        const uint8_t high = static_cast<uint8_t>(ones_at >> 8), low = static_cast<uint8_t>(ones_at);
        return std::vector<uint8_t>{high, low, static_cast<uint8_t>(kTileDigit0 + id % 10), high,
                                    static_cast<uint8_t>(low - 1), static_cast<uint8_t>(kTileDigit0 + id / 10), 0};
    };
    switch (shown) {
    case Shown::Tune: return digits(0x98EE, tune);
    case Shown::Effect: return digits(0x992E, effect);
    case Shown::Marks:
        return {0x98, 0xE6, static_cast<uint8_t>(row == 0 ? 0xC6 : 0xC7), 0x99, 0x26,
                static_cast<uint8_t>(row == 0 ? 0xC7 : 0xC6), 0};
    default: return {0};
    }
}

// During the defeat scene's 160 frames slot 0 is made active again on every frame unless its map y (the pixel
// coordinate's low byte) lies in A0h-DBh. Each frame here holds the slot (state FFh) at a chosen y and looks at
// its state at the next frame's wait.
TEST(GuestActorLoss, TheDefeatSceneWakesSlotZeroOutsideTheBandA0ToDB) {
    struct Frame {
        uint8_t y;
        bool woken;
    };
    const Frame frames[] = {{0x9F, true}, {0xA0, false}, {0xDB, false}, {0xDC, true}, {0xFF, true}, {0x50, true}};
    run_both([&](GuestMachine& m) {
        ASSERT_TRUE(m.start_game());
        m.map_bank(6);
        m.poke(guest::status_counter, 2);
        m.ctx()->pc = guest::actor_lost;
        bool scene = false;
        size_t next = 0;
        const uint64_t start = m.total_cycles();
        while (next <= std::size(frames)) {
            ASSERT_LT(m.total_cycles() - start, 200u * 70224u) << "the defeat scene's frames not reached";
            m.step();
            if (m.ctx()->pc == guest::start_scripts && m.de() == guest::defeat_script_a) scene = true;
            if (!scene || m.ctx()->pc != guest::wait_frames_with_objects) continue;
            if (next > 0) {
                const Frame& f = frames[next - 1];
                EXPECT_EQ(m.peek(guest::obj_state), f.woken ? 0x01 : 0xFF) << "slot 0 at map y " << std::hex << int{f.y};
            }
            if (next < std::size(frames)) {
                m.poke(static_cast<uint16_t>(guest::obj_map_y + 1), frames[next].y);
                m.poke(guest::obj_state, 0xFF);
            }
            ++next;
        }
    });
}


// Each handler from a set row and ids: the ids wrap at their ends (tune 0-12h, effect 0-20h) and are shown as two
// digits; A plays the selected id, B stops both; Up, Down and Select set the row, redraw the marks and play effect
// 1Ah; of several buttons only the lowest bit's handler runs.
TEST(GuestOptions, SoundPageHandlers) {
    struct Case {
        const char* name;
        uint8_t row, tune, effect, buttons;
        uint8_t row_after, tune_after, effect_after;
        Shown shown;
        int tune_request;    // A of the tune request (-1: none)
        int effect_request;  // A of the effect request (-1: none)
    };
    const Case cases[] = {
        {"Left on tune 0 wraps to 12h", 0, 0x00, 0x07, 0x20, 0, 0x12, 0x07, Shown::Tune, -1, -1},
        {"Left on tune 5", 0, 0x05, 0x07, 0x20, 0, 0x04, 0x07, Shown::Tune, -1, -1},
        {"Right on tune 12h wraps to 0", 0, 0x12, 0x07, 0x10, 0, 0x00, 0x07, Shown::Tune, -1, -1},
        {"Right on tune 11h", 0, 0x11, 0x07, 0x10, 0, 0x12, 0x07, Shown::Tune, -1, -1},
        {"Left on effect 0 wraps to 20h", 1, 0x03, 0x00, 0x20, 1, 0x03, 0x20, Shown::Effect, -1, -1},
        {"Left on effect 1", 1, 0x03, 0x01, 0x20, 1, 0x03, 0x00, Shown::Effect, -1, -1},
        {"Right on effect 20h wraps to 0", 1, 0x03, 0x20, 0x10, 1, 0x03, 0x00, Shown::Effect, -1, -1},
        {"Right on effect 1Fh", 1, 0x03, 0x1F, 0x10, 1, 0x03, 0x20, Shown::Effect, -1, -1},
        {"A on row 0 plays the tune", 0, 0x0B, 0x07, 0x01, 0, 0x0B, 0x07, Shown::Nothing, 0x0B, -1},
        {"A on row 1 plays the effect", 1, 0x0B, 0x07, 0x01, 1, 0x0B, 0x07, Shown::Nothing, -1, 0x07},
        {"B stops the music and the effects", 1, 0x0B, 0x07, 0x02, 1, 0x0B, 0x07, Shown::Nothing, 0xFF, 0xFF},
        {"Down to row 1", 0, 0x01, 0x02, 0x80, 1, 0x01, 0x02, Shown::Marks, -1, 0x1A},
        {"Down on row 1 stays, with the sound", 1, 0x01, 0x02, 0x80, 1, 0x01, 0x02, Shown::Marks, -1, 0x1A},
        {"Up to row 0", 1, 0x01, 0x02, 0x40, 0, 0x01, 0x02, Shown::Marks, -1, 0x1A},
        {"Up on row 0 stays, with the sound", 0, 0x01, 0x02, 0x40, 0, 0x01, 0x02, Shown::Marks, -1, 0x1A},
        {"Select from row 1 to row 0", 1, 0x01, 0x02, 0x04, 0, 0x01, 0x02, Shown::Marks, -1, 0x1A},
        {"Select from row 0 to row 1", 0, 0x01, 0x02, 0x04, 1, 0x01, 0x02, Shown::Marks, -1, 0x1A},
        {"Right with Left: only Right", 0, 0x05, 0x02, 0x30, 0, 0x06, 0x02, Shown::Tune, -1, -1},
        {"Select with Down: only Select", 1, 0x01, 0x02, 0x84, 0, 0x01, 0x02, Shown::Marks, -1, 0x1A},
    };
    run_both([&](GuestMachine& m) {
        // The page's set-up: its objects (entry 2), its picture (3:44C9 into the 9800 map), row 0 and both ids 0,
        // the marks with row 0 selected.
        GuestMachine::Watch& sets = m.watch(guest::load_level_objects, 6);
        sets.keep_registers = true;
        GuestMachine::Watch& decompress = m.watch(guest::far_decompress, 6);
        decompress.keep_registers = true;
        enter_sound_page(m);
        ASSERT_FALSE(sets.registers.empty());
        EXPECT_EQ(sets.registers.back().a, 0x02) << "the page's objects";
        ASSERT_FALSE(decompress.registers.empty());
        EXPECT_EQ(decompress.registers.back().bc & 0xFF, 0x03);
        EXPECT_EQ(decompress.registers.back().hl, guest::options2_map_addr);
        EXPECT_EQ(decompress.registers.back().de, 0x9800);
        EXPECT_EQ(m.peek(guest::scratch_a), 0x00);
        EXPECT_EQ(m.peek(guest::scratch_c), 0x00);
        EXPECT_EQ(m.peek(guest::scratch_d), 0x00);
        EXPECT_EQ(m.peek(guest::scratch_d + 1), 0x55);
        EXPECT_EQ(m.peek(0x98E6), 0xC6) << "row 0's mark";
        EXPECT_EQ(m.peek(0x9926), 0xC7) << "row 1's mark";
        GuestMachine::Watch& tune = m.watch(guest::request_tune);
        tune.keep_registers = true;
        GuestMachine::Watch& effect = m.watch(guest::request_sound_effect);
        effect.keep_registers = true;
        for (const Case& t : cases) {
            SCOPED_TRACE(t.name);
            ASSERT_TRUE(m.step_to(options_page2_loop, 6, 1'000'000));  // before the frame's joypad read
            m.poke(guest::scratch_a, t.row);
            m.poke(guest::scratch_c, t.tune);
            m.poke(guest::scratch_d, t.effect);
            m.poke(guest::vram_update_list, 0x00);
            m.poke(guest::video_request_flags, static_cast<uint8_t>(m.peek(guest::video_request_flags) & ~0x04));
            tune.registers.clear();
            effect.registers.clear();
            press(t.buttons);
            ASSERT_TRUE(m.step_to(0x6596, 6, 1'000'000));  // the frame that reads the press
            ASSERT_TRUE(m.step_to(options_page2_loop, 6, 1'000'000));  // its handler is back in the loop
            press(0x00);
            EXPECT_EQ(m.peek(guest::scratch_a), t.row_after) << "row";
            EXPECT_EQ(m.peek(guest::scratch_c), t.tune_after) << "tune id";
            EXPECT_EQ(m.peek(guest::scratch_d), t.effect_after) << "effect id";
            const std::vector<uint8_t> expected = posted(t.shown, t.row_after, t.tune_after, t.effect_after);
            std::vector<uint8_t> list;
            for (size_t i = 0; i < expected.size(); ++i)
                list.push_back(m.peek(static_cast<uint16_t>(guest::vram_update_list + i)));
            EXPECT_EQ(list, expected) << "the records posted";
            EXPECT_EQ(m.peek(guest::video_request_flags) & 0x04, t.shown == Shown::Nothing ? 0x00 : 0x04)
                << "video_request_flags bit 2: the list is ready";
            auto one = [](int a) { return a < 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>{uint8_t(a)}; };
            EXPECT_EQ(a_values(tune), one(t.tune_request)) << "tune requests";
            EXPECT_EQ(a_values(effect), one(t.effect_request)) << "effect requests";
            steps_for(m, 3);  // the release seen; the list flushed
        }
    });
}

// ---- Level tile loader ----

// Each call's decompressions (0:20C1: C = bank, HL = source, DE = destination): the data set's two fixed ones,
// then the level's record of level_tiles_table (or of the second table with level_data_set not 0), its source
// stored high byte first and its destination low byte first. 6:4275 loads as for set 0 and keeps level_data_set.
TEST(GuestLevelTiles, FixedGraphicsThenTheLevelsRecordOfItsDataSet) {
    struct Case {
        uint16_t entry;
        uint8_t level, data_set;
        bool set_1;  // the graphics of the second data set
    };
    const std::vector<uint8_t> image = guest_image();
    for (const Case& t :
         {Case{guest::level_tiles_load, 0, 0, false}, Case{guest::level_tiles_load, 4, 0, false},
          Case{guest::level_tiles_load, 2, 1, true}, Case{guest::level_tiles_load, 3, 0x80, true},
          Case{guest::level_tiles_load_set0, 1, 1, false}, Case{guest::level_tiles_load_set0, 4, 0, false}}) {
        SCOPED_TRACE(testing::Message() << std::hex << "6:" << t.entry << " level " << int(t.level) << " set "
                                        << int(t.data_set));
        const size_t record = (t.set_1 ? guest::level_tile_table_alt : guest::level_tile_table) + 5u * t.level;
        struct Call {
            uint8_t bank;
            uint16_t source, destination;
            bool operator==(const Call&) const = default;
        };
        const std::vector<Call> expected = {
            t.set_1 ? Call{guest::sprites_b_bank, guest::sprites_b_addr, 0x8000}
                    : Call{guest::sprites_bank, guest::sprites_addr, 0x8000},
            t.set_1 ? Call{guest::status_b_bank, guest::status_b_addr, 0x9670}
                    : Call{guest::status_bank, guest::status_addr, 0x9670},
            {image[record], static_cast<uint16_t>(image[record + 1] << 8 | image[record + 2]),
             static_cast<uint16_t>(image[record + 3] | image[record + 4] << 8)}};
        run_both([&](GuestMachine& m) {
            m.enable_frames();
            ASSERT_TRUE(
                m.call(guest::decomp_emit_setup));  // the decompressor's output routine, as the start-up writes it
            m.set_lcd(false);
            m.map_bank(6);
            m.poke(guest::level_index, t.level);
            m.poke(guest::level_data_set, t.data_set);
            GuestMachine::Watch& decompress = m.watch(guest::far_decompress);
            decompress.keep_registers = true;
            ASSERT_TRUE(m.call_stepped(t.entry, 20'000'000));
            std::vector<Call> calls;
            for (const GuestMachine::Watch::Registers& r : decompress.registers)
                calls.push_back({static_cast<uint8_t>(r.bc), r.hl, r.de});
            ASSERT_EQ(calls.size(), expected.size());
            for (size_t i = 0; i < calls.size(); ++i) {
                EXPECT_EQ(calls[i].bank, expected[i].bank) << "decompression " << i << ": bank";
                EXPECT_EQ(calls[i].source, expected[i].source) << "decompression " << i << ": source";
                EXPECT_EQ(calls[i].destination, expected[i].destination) << "decompression " << i << ": destination";
            }
            EXPECT_EQ(m.peek(guest::scratch_a), image[record]) << "scratch_a: the record's bank";
            EXPECT_EQ(m.peek(guest::level_data_set), t.data_set) << "level_data_set kept";
        });
    }
}

// ---- Closing sequence: the text roll and the panorama ----

// From the main loop's first pass (interrupts and the LCD on) into the closing sequence's straight code at `at`.
void enter_closing(GuestMachine& m, uint16_t at) {
    ASSERT_TRUE(m.start_game());
    m.map_bank(6);
    m.ctx()->pc = at;
}

// What a scene's straight code does, as it does it: each call it makes itself (its return address in one of
// `code`, bank 6) of the tune and effect requests, the object sets, the decompressions, the level graphics loads,
// the sprite hiding, the whole-view redraw and the counted waits, and each of its own frame loops. A frame loop is
// cut to three frames, a frame apart (with `buttons`, they go down in a loop that the joypad can end); a counted
// wait to two frames, whose length it records.
struct SceneEvent {
    char kind;  // 'T' tune, 'E' effect, 'S' object set, 'D' decompression, 'L' level graphics, 'H' sprite
                // hiding, 'V' view redraw, 'F' frames with the objects, 'W' a frame loop, 'C' a counted wait
    uint16_t a = 0, b = 0, c = 0;
    bool operator==(const SceneEvent&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SceneEvent& e) {
    return os << e.kind << std::hex << " " << e.a << " " << e.b << " " << e.c;
}

struct CodeRange {
    uint16_t from, to;  // bank 6, `to` not included
};
const std::vector<CodeRange> kClosingCode = {{guest::closing_sequence, guest::counted_frame_wait}};

// Steps from the current pc until `stop` (in bank 6 from 4000h on) or a counted wait of 0 frames (a screen kept for
// ever).
std::vector<SceneEvent> scene_events(GuestMachine& m, uint16_t stop, const std::vector<CodeRange>& code = kClosingCode,
                                     uint8_t buttons = 0) {
    std::vector<SceneEvent> events;
    uint16_t cut_at = 0;
    int loop = -1;           // the frame loop being cut: its event
    uint64_t first_frame = 0;
    int wait = -1;           // the counted wait being cut: its event, its return, its start
    uint16_t wait_return = 0;
    uint64_t wait_start = 0;
    for (int n = 0; n < 50'000'000; ++n) {
        const GBContext* c = m.ctx();
        if (c->pc == stop && (stop < 0x4000 || c->rom_bank == 6)) break;
        const uint16_t ret = m.peek16(c->sp);
        bool from_code = false;
        for (const CodeRange& r : code) from_code |= c->rom_bank == 6 && ret > r.from && ret < r.to;
        if (wait >= 0 && c->pc == wait_return && c->rom_bank == 6) {
            events[wait].b = static_cast<uint16_t>((m.total_cycles() - wait_start + 35112) / 70224);
            wait = -1;
        }
        if (c->pc == cut_at && c->rom_bank == 6 && loop >= 0 && events[loop].b == 1) {
            m.set_de(3);
        } else if (c->pc == guest::scene_frame_step && from_code) {
            const uint8_t next = m.peek(ret);  // DEC DE, or the joypad read of a wait that A ends
            if (loop >= 0 && ret == cut_at) {
                events[loop].b++;
                events[loop].c = static_cast<uint16_t>((m.total_cycles() - first_frame + 35112) / 70224);
            } else if (next == 0x1B || next == 0xF0) {
                if (next == 0xF0 && buttons) press(buttons);
                events.push_back({'W', m.de(), 1, 0});
                loop = static_cast<int>(events.size()) - 1;
                cut_at = ret;
                first_frame = m.total_cycles();
            }
        } else if (from_code) {
            if (c->pc == guest::request_tune) events.push_back({'T', c->a});
            if (c->pc == guest::request_sound_effect) events.push_back({'E', c->a});
            if (c->pc == guest::load_level_objects) events.push_back({'S', c->a});
            if (c->pc == guest::far_decompress)
                events.push_back({'D', static_cast<uint16_t>(m.bc() & 0xFF), m.hl(), m.de()});
            if (c->pc == guest::level_tiles_load || c->pc == guest::level_tiles_load_set0)
                events.push_back({'L', c->pc, m.peek(guest::level_index)});
            if (c->pc == guest::wait_frames_with_objects) events.push_back({'F', c->a});
            if (c->pc == guest::hide_unused_sprites) events.push_back({'H', m.peek(guest::oam_prev_fill)});
            if (c->pc == guest::queue_whole_view)
                events.push_back({'V', m.hl(), m.peek(guest::map_width), m.peek(guest::map_height)});
            if (c->pc == guest::counted_frame_wait) {
                events.push_back({'C', m.de()});
                if (m.de() == 0) break;
                m.set_de(2);
                wait = static_cast<int>(events.size()) - 1;
                wait_return = ret;
                wait_start = m.total_cycles();
            }
        }
        m.step();
        if (n == 49'999'999) ADD_FAILURE() << "never reached 6:" << std::hex << stop;
    }
    press(0x00);
    return events;
}

SceneEvent decompress(uint16_t bank, uint16_t source, uint16_t destination) {
    return {'D', bank, source, destination};
}
SceneEvent frame_loop(uint16_t frames, uint16_t seen = 3) { return {'W', frames, seen, uint16_t(seen - 1)}; }

// The closing's screens around the text roll and the panorama, and the first ending's final screen: their object
// sets, pictures, redraws and frame counts, and the state each one sets up.
TEST(GuestClosing, ScreensBeforeTheRollAfterThePanoramaAndTheFinalScreen) {
    struct Case {
        const char* what;
        uint16_t entry, stop;
        std::vector<SceneEvent> events;
        bool press_a = false;
    };
    const Case cases[] = {
        {"the first three screens", guest::closing_sequence, closing_text_roll,
         {{'H', 0xFF},
          {'E', 0xFF},
          {'T', 0xFF},
          {'S', 0x03},
          decompress(guest::letters_c_bank, guest::letters_c_addr, 0x8E00),
          decompress(guest::closing_sprites_bank, guest::closing_sprites_addr, 0x8000),
          decompress(guest::closing_scene_bank, guest::closing_scene_addr, 0x9000),
          decompress(guest::closing_1_map_bank, guest::closing_1_map_addr, 0x9800),
          frame_loop(200),
          {'H', 0xFF},
          decompress(guest::sprites_bank, guest::sprites_addr, 0x8000),
          decompress(guest::status_bank, guest::status_addr, 0x9670),
          decompress(guest::closing_level_tiles_bank, guest::closing_level_tiles_addr, 0x8800),
          decompress(guest::closing_cells_bank, guest::closing_cells_addr, guest::cell_tile_table),
          decompress(guest::closing_field_bank, guest::closing_field_addr, guest::map_buffer),
          {'S', 0x04},
          {'V', guest::map_buffer + 4, 0x12, 0x08},
          frame_loop(432),
          {'H', 0xFF},
          {'S', 0x05},
          decompress(guest::letters_c_bank, guest::letters_c_addr, 0x8E00),
          decompress(guest::closing_sprites_bank, guest::closing_sprites_addr, 0x8000),
          decompress(guest::closing_scene_bank, guest::closing_scene_addr, 0x9000),
          decompress(guest::closing_1_map_bank, guest::closing_1_map_addr, 0x9800),
          frame_loop(512)}},
        {"the sixth and seventh screens", closing_sixth_screen, closing_choice,
         {decompress(guest::closing_6_map_bank, guest::closing_6_map_addr, 0x9800),
          frame_loop(324),
          {'S', 0x09},
          decompress(guest::closing_7_map_bank, guest::closing_7_map_addr, 0x9800),
          {'C', 400, 2},
          frame_loop(420)}},
        {"the seventh screen's last wait ended by A", closing_sixth_screen, closing_choice,
         {decompress(guest::closing_6_map_bank, guest::closing_6_map_addr, 0x9800),
          frame_loop(324),
          {'S', 0x09},
          decompress(guest::closing_7_map_bank, guest::closing_7_map_addr, 0x9800),
          {'C', 400, 2},
          frame_loop(420, 2)},
         true},
        {"the first ending's final screen", guest::closing_final, 0,
         {{'T', 0xFF},
          {'S', 0x1B},
          decompress(guest::final_1_sprites_bank, guest::final_1_sprites_addr, 0x8000),
          decompress(guest::final_1_map_bank, guest::final_1_map_addr, 0x9800),
          {'C', 0}}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            enter_closing(m, t.entry);
            m.poke(guest::view_origin, {5, 6});
            m.poke(guest::scroll_x, {0x35, 0, 0x47});
            GuestMachine::Watch& fade = m.watch(guest::load_level_objects, -1, guest::fade_control);
            GuestMachine::Watch& origin = m.watch(guest::load_level_objects, -1, guest::view_origin);
            GuestMachine::Watch& row = m.watch(guest::load_level_objects, -1, guest::view_origin + 1);
            GuestMachine::Watch& bar = m.watch(guest::far_decompress, -1, guest::status_bar_flags);
            GuestMachine::Watch& scroll_x = m.watch(guest::far_decompress, -1, guest::scroll_x);
            GuestMachine::Watch& scroll_y = m.watch(guest::far_decompress, -1, guest::scroll_y);
            const std::vector<SceneEvent> events = scene_events(m, t.stop, kClosingCode, t.press_a ? 0x01 : 0);
            EXPECT_EQ(events, t.events) << "the calls and frame loops in order";
            if (t.entry == guest::closing_sequence) {
                ASSERT_FALSE(fade.values.empty());
                EXPECT_EQ(fade.values.front(), 0x00) << "fade_control cleared";
                EXPECT_EQ(origin.values.front(), 1) << "view_origin column";
                EXPECT_EQ(row.values.front(), 1) << "view_origin row";
                ASSERT_FALSE(bar.values.empty());
                EXPECT_EQ(bar.values.front(), 0x04) << "status_bar_flags: the status bar off";
            }
            if (t.entry != guest::closing_final) {
                ASSERT_FALSE(scroll_x.values.empty());
                EXPECT_EQ(scroll_x.values.front(), 0x00) << "scroll_x at the first picture";
                EXPECT_EQ(scroll_y.values.front(), 0x00) << "scroll_y at the first picture";
            }
        });
    }
}

// The second entry sets level_data_set to 1 and maps bank 6 (its own) before it joins the closing sequence.
TEST(GuestClosing, TheSecondEntryChoosesTheGallery) {
    run_both([&](GuestMachine& m) {
        enter_closing(m, guest::closing_entry);
        m.poke(guest::level_data_set, 0x00);
        m.poke(guest::rom_bank_shadow, 0x01);
        ASSERT_TRUE(m.step_to(guest::closing_sequence, 6, 1000));
        EXPECT_EQ(m.peek(guest::level_data_set), 0x01);
        EXPECT_EQ(m.peek(guest::rom_bank_shadow), 0x06);
    });
}

// The roll moves the picture down a pixel per frame from scroll_y 08h and writes one text row at every 8-pixel
// step into the map row above the last, from row 31 down to 0 and on from 31 again; after the last row (59) it
// scrolls 8 pixels more and goes on into the panorama. So the map ends with text rows 50-28 in rows 0-22 and
// 59-51 in rows 23-31.
TEST(GuestClosing, TextRollFillsTheMapRowsUpwardAndEndsAfterTheLastRow) {
    run_both([&](GuestMachine& m) {
        enter_closing(m, closing_text_roll);
        GuestMachine::Watch& panorama = m.watch(guest::closing_panorama_start, 6);
        GuestMachine::Watch& sets = m.watch(guest::load_level_objects);
        sets.keep_registers = true;
        // The first 19 text rows in map rows 0-18 before the roll's loop.
        ASSERT_TRUE(m.step_to(0x4A00, 6, 100u * 70224u));  // the row address set, the loop next
        EXPECT_EQ(a_values(sets), std::vector<uint8_t>{0x06}) << "the roll's objects";
        for (int row = 0; row < 19; ++row)
            for (int col = 0; col < 20; ++col)
                EXPECT_EQ(m.peek(static_cast<uint16_t>(0x9800 + 32 * row + col)),
                          m.peek(static_cast<uint16_t>(guest::closing_roll_text + 20 * row + col)))
                    << "first picture: map row " << row << " column " << col;
        const uint64_t roll_start = m.total_cycles();
        ASSERT_TRUE(m.step_to(guest::closing_panorama_start, 6, 700u * 70224u)) << "the roll never reached its end";
        EXPECT_EQ(panorama.hits, 1);
        // A frame per pixel, 8 for each of the 42 steps, and a VBlank more for each of the 41 rows' lists.
        const uint64_t frames = (m.total_cycles() - roll_start + 35112) / 70224;
        EXPECT_GE(frames, 336u) << "a frame wait per pixel";
        EXPECT_LE(frames, 336u + 41u + 1u) << "a frame wait per pixel";
        EXPECT_EQ(m.peek(guest::scroll_y), 0xB8) << "08h, less 8 pixels for each of the 42 steps";
        EXPECT_EQ(m.peek(guest::scroll_x), 0x00);
        EXPECT_EQ(m.peek(guest::status_bar_flags), 0x00) << "status_bar_flags";
        for (int row = 0; row < 32; ++row) {
            const int text = row <= 22 ? 50 - row : 82 - row;
            for (int col = 0; col < 20; ++col) {
                const uint16_t source = static_cast<uint16_t>(guest::closing_roll_text + 20 * text + col);
                EXPECT_EQ(m.peek(static_cast<uint16_t>(0x9800 + 32 * row + col)), m.peek(source))
                    << "map row " << row << " column " << col << " from text row " << text;
            }
        }
    });
}

// The panorama's palette steps (background shadow and OBP0, each followed by a 5-frame wait), the split set up
// for the panel at line 6Fh, the first new column at 981Fh once scroll_x has come down from 08h to 00h, and the
// end once scratch_c is set: the fade-out steps, the LCD off, bgp_shadow 0, object set 8, the split off.
TEST(GuestClosing, PanoramaPaletteStepsSplitColumnsAndEnd) {
    run_both([&](GuestMachine& m) {
        enter_closing(m, guest::closing_panorama_start);
        m.poke(0x9C80, 0x5A);  // row 4 of the 9C00 map: neither blanked nor part of the panel
        m.poke(guest::oam_prev_fill, 0x10);
        const Snapshot at_hiding(m, guest::hide_unused_sprites, 0, {guest::oam_prev_fill});
        GuestMachine::Watch& tune = m.watch(guest::request_tune);
        tune.keep_registers = true;
        GuestMachine::Watch& bgp = m.watch(guest::wait_frames_with_objects, -1, guest::bgp_shadow);
        bgp.keep_registers = true;
        GuestMachine::Watch& obp0 = m.watch(guest::wait_frames_with_objects, -1, guest::OBP0);
        GuestMachine::Watch& sets = m.watch(guest::load_level_objects);
        sets.keep_registers = true;
        ASSERT_TRUE(m.step_to(closing_panorama_loop, 6, 200u * 70224u));
        EXPECT_EQ(bgp.values, (std::vector<uint8_t>{0x40, 0x90, 0xE1})) << "fade-in: bgp_shadow";
        EXPECT_EQ(obp0.values, (std::vector<uint8_t>{0x40, 0x80, 0xD0})) << "fade-in: OBP0";
        EXPECT_EQ(a_values(bgp), (std::vector<uint8_t>{5, 5, 5})) << "fade-in: frames of each step";
        EXPECT_EQ(a_values(sets), (std::vector<uint8_t>{0x07})) << "the panorama's objects";
        EXPECT_EQ(m.peek(guest::LYC), 0x6F);
        EXPECT_EQ(m.peek(guest::IE) & 0x02, 0x02) << "the LCD-STAT interrupt on for the split";
        EXPECT_EQ(m.peek(guest::status_split_scy), 0x90);
        EXPECT_EQ(m.peek(guest::scroll_x), 0x08);
        EXPECT_EQ(m.peek(guest::scroll_y), 0x00);
        EXPECT_EQ(a_values(tune), std::vector<uint8_t>{0x0B}) << "the panorama's tune";
        EXPECT_EQ(m.peek(guest::row_stream_dest) << 8 | m.peek(guest::row_stream_dest + 1), 0x9C80)
            << "row_stream_dest";
        EXPECT_EQ(m.peek(guest::row_stream_ptr) << 8 | m.peek(guest::row_stream_ptr + 1), guest::closing_panel_text)
            << "the panel text's stream";
        EXPECT_EQ(m.peek(guest::column_stream_ptr) << 8 | m.peek(guest::column_stream_ptr + 1),
                  guest::closing_panorama + 14 * 21)
            << "column_stream_ptr: the column stream after the rows";
        // The picture: 14 rows of 21 tiles in the 9800 map.
        for (int row = 0; row < 14; ++row)
            for (int col = 0; col < 21; ++col)
                EXPECT_EQ(m.peek(static_cast<uint16_t>(0x9800 + 32 * row + col)),
                          m.peek(static_cast<uint16_t>(guest::closing_panorama + 21 * row + col)))
                    << "panorama row " << row << " column " << col;
        EXPECT_EQ(m.peek(0x9C80), 0x5A) << "row 4 of the 9C00 map untouched";
        // The panel in rows 0-3 of the 9C00 map, columns 20-31 blank (row 1 also carries the health meter).
        for (int row : {0, 2, 3}) {
            for (int col = 0; col < 32; ++col) {
                const uint8_t want =
                    col < 20 ? m.peek(static_cast<uint16_t>(guest::closing_panel + 20 * row + col)) : 0xFF;
                EXPECT_EQ(m.peek(static_cast<uint16_t>(0x9C00 + 32 * row + col)), want)
                    << "panel row " << row << " column " << col;
            }
        }
        // A column is due when scroll_x reaches 00h: 8 pixels of 4 frames each, a frame per pass.
        GuestMachine::Watch& panel_text = m.watch(guest::row_stream_write, 6);
        const uint64_t loop_start = m.total_cycles();
        for (int pass = 0; pass < 32; ++pass) ASSERT_TRUE(m.step_to(closing_panorama_loop, 6, 3u * 70224u));
        const uint64_t frames = (m.total_cycles() - loop_start + 35112) / 70224;
        EXPECT_GE(frames, 32u) << "a frame wait in every pass";
        EXPECT_LE(frames, 33u) << "a frame wait in every pass (one more for the column's list)";
        EXPECT_EQ(panel_text.hits, 0) << "no panel text while panel_text_byte is 0";
        EXPECT_EQ(m.peek(guest::scroll_x), 0x00);
        EXPECT_EQ(m.peek(guest::scratch_a), 0x98);
        EXPECT_EQ(m.peek(guest::scratch_b), 0x1E) << "the column address moved one left after 981Fh";
        m.poke(guest::panel_text_byte,
               0x01);  // the panel text while panel_text_byte is not 0, as the scene's objects ask
        for (int pass = 0; pass < 4; ++pass) ASSERT_TRUE(m.step_to(closing_panorama_loop, 6, 3u * 70224u));
        EXPECT_EQ(m.peek(guest::scroll_x), 0xFF) << "scroll_x wraps on down";
        EXPECT_GE(panel_text.hits, 1) << "the panel text written while D065 is not 0";
        bgp.values.clear();
        bgp.registers.clear();
        obp0.values.clear();
        sets.registers.clear();
        m.poke(guest::scratch_c, 0x01);  // what the scene's objects do to end it
        GuestMachine::Watch& lcd_off = m.watch(guest::lcd_off);
        ASSERT_TRUE(m.step_to(closing_sixth_screen, 6, 100u * 70224u));
        EXPECT_EQ(bgp.values, (std::vector<uint8_t>{0x90, 0x40, 0x00})) << "fade-out: bgp_shadow";
        EXPECT_EQ(obp0.values, (std::vector<uint8_t>{0xD0, 0x80, 0x40})) << "fade-out: OBP0";
        EXPECT_EQ(a_values(bgp), (std::vector<uint8_t>{5, 5, 5})) << "fade-out: frames of each step";
        EXPECT_EQ(lcd_off.hits, 1);
        EXPECT_EQ(m.peek(guest::bgp_shadow), 0x00);
        EXPECT_EQ(a_values(sets), (std::vector<uint8_t>{0x08})) << "the next screen's objects";
        EXPECT_EQ(m.peek(guest::IE) & 0x02, 0x00) << "the split off";
        EXPECT_EQ(m.peek(guest::IE) & 0x01, 0x01) << "VBlank still on";
        EXPECT_EQ(at_hiding[guest::oam_prev_fill], 0xFF) << "every sprite entry hidden as the panorama starts";
    });
}

// The choice of ending after the seventh screen: the level-data set in use decides (the first: the final screen;
// any other: the gallery), and it is 1 afterwards.
TEST(GuestClosing, TheDataSetChoosesTheEnding) {
    for (uint8_t set : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "level_data_set " << int(set));
        run_both([&](GuestMachine& m) {
            enter_closing(m, closing_choice);
            m.poke(guest::level_data_set, set);
            GuestMachine::Watch& gallery = m.watch(guest::closing_gallery, 6);
            GuestMachine::Watch& final_screen = m.watch(guest::closing_final, 6);
            ASSERT_TRUE(m.step_to(set == 0 ? guest::closing_final : guest::closing_gallery, 6, 100'000));
            EXPECT_EQ(gallery.hits, set == 0 ? 0 : 1);
            EXPECT_EQ(final_screen.hits, set == 0 ? 1 : 0);
            EXPECT_EQ(m.peek(guest::level_data_set), 0x01);
        });
    }
}

// The gallery's fourteen screens in order: each one's level graphics where it has them (6:4275 for set 0 on
// screens 1-9, 6:4285 for set 1 after), its object set, its two decompressions into 9000 and 9800 and its frame
// count, the last one's wait that A ends; then its own final screen, kept for ever.
TEST(GuestClosing, GalleryScreens) {
    struct Screen {
        int level;         // level_index of the graphics load before it (-1: none)
        uint16_t loader;   // 6:4275 or 6:4285
        uint8_t set, tile_bank;
        uint16_t tiles;
        uint8_t map_bank;
        uint16_t map, frames;
    };
    const Screen screens[] = {
        {0, guest::level_tiles_load_set0, 0x0C, guest::gallery_01_tiles_bank, guest::gallery_01_tiles_addr,
         guest::gallery_01_map_bank, guest::gallery_01_map_addr, 416},
        {-1, 0, 0x0D, guest::gallery_02_tiles_bank, guest::gallery_02_tiles_addr, guest::gallery_02_map_bank,
         guest::gallery_02_map_addr, 416},
        {-1, 0, 0x0E, guest::gallery_03_tiles_bank, guest::gallery_03_tiles_addr, guest::gallery_03_map_bank,
         guest::gallery_03_map_addr, 236},
        {1, guest::level_tiles_load_set0, 0x0F, guest::gallery_04_tiles_bank, guest::gallery_04_tiles_addr,
         guest::gallery_04_map_bank, guest::gallery_04_map_addr, 416},
        {-1, 0, 0x10, guest::gallery_05_tiles_bank, guest::gallery_05_tiles_addr, guest::gallery_05_map_bank,
         guest::gallery_05_map_addr, 416},
        {2, guest::level_tiles_load_set0, 0x11, guest::gallery_06_tiles_bank, guest::gallery_06_tiles_addr,
         guest::gallery_06_map_bank, guest::gallery_06_map_addr, 416},
        {-1, 0, 0x12, guest::gallery_07_tiles_bank, guest::gallery_07_tiles_addr, guest::gallery_07_map_bank,
         guest::gallery_07_map_addr, 416},
        {3, guest::level_tiles_load_set0, 0x13, guest::gallery_08_tiles_bank, guest::gallery_08_tiles_addr,
         guest::gallery_08_map_bank, guest::gallery_08_map_addr, 416},
        {-1, 0, 0x14, guest::gallery_09_tiles_bank, guest::gallery_09_tiles_addr, guest::gallery_09_map_bank,
         guest::gallery_09_map_addr, 416},
        {0, guest::level_tiles_load, 0x15, guest::gallery_10_tiles_bank, guest::gallery_10_tiles_addr,
         guest::gallery_10_map_bank, guest::gallery_10_map_addr, 416},
        {1, guest::level_tiles_load, 0x16, guest::gallery_11_tiles_bank, guest::gallery_11_tiles_addr,
         guest::gallery_11_map_bank, guest::gallery_11_map_addr, 416},
        {2, guest::level_tiles_load, 0x17, guest::gallery_12_tiles_bank, guest::gallery_12_tiles_addr,
         guest::gallery_12_map_bank, guest::gallery_12_map_addr, 416},
        {3, guest::level_tiles_load, 0x18, guest::gallery_13_tiles_bank, guest::gallery_13_tiles_addr,
         guest::gallery_13_map_bank, guest::gallery_13_map_addr, 416},
        {-1, 0, 0x19, guest::gallery_14_tiles_bank, guest::gallery_14_tiles_addr, guest::gallery_14_map_bank,
         guest::gallery_14_map_addr, 416},
    };
    std::vector<SceneEvent> expected = {{'T', 0x01}};
    for (size_t k = 0; k < std::size(screens); ++k) {
        const Screen& t = screens[k];
        if (t.level >= 0) expected.push_back({'L', t.loader, static_cast<uint16_t>(t.level)});
        if (k == 13) expected.push_back(decompress(guest::closing_level_tiles_bank, guest::closing_level_tiles_addr,
                                                   0x8800));
        expected.push_back({'S', t.set});
        expected.push_back(decompress(t.tile_bank, t.tiles, 0x9000));
        expected.push_back(decompress(t.map_bank, t.map, 0x9800));
        expected.push_back({'C', t.frames, 2});
    }
    const size_t last_wait = expected.size();
    expected.push_back(frame_loop(300));
    for (const SceneEvent& e : {SceneEvent{'T', 0xFF}, SceneEvent{'S', 0x1A},
                                  decompress(guest::final_2_sprites_bank, guest::final_2_sprites_addr, 0x8000),
                                  decompress(guest::final_2_map_bank, guest::final_2_map_addr, 0x9800),
                                  SceneEvent{'C', 0}})
        expected.push_back(e);
    for (bool press_a : {false, true}) {
        SCOPED_TRACE(press_a ? "the last wait ended by A" : "no button");
        expected[last_wait] = frame_loop(300, press_a ? 2 : 3);
        run_both([&](GuestMachine& m) {
            enter_closing(m, guest::closing_gallery);
            m.poke(guest::level_data_set, 0x01);
            const std::vector<SceneEvent> events = scene_events(m, 0, kClosingCode, press_a ? 0x01 : 0);
            ASSERT_EQ(events.size(), expected.size()) << testing::PrintToString(events);
            for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i], expected[i]) << "event " << i;
        });
    }
}

// ---- Title screen and level start ----

constexpr uint16_t title_loop = 0x407A;
constexpr uint16_t intro_wait_table = 0x43B5;  // 6: frames of each level's start screen, low byte first
constexpr uint16_t level_record = 0x43A0;      // 6: the end of the level start's code
constexpr uint16_t level_start_after_screen = 0x412F;

// The title's pictures, tune and objects, the state it sets up for its loop, and the start sound once Start goes
// down.
TEST(GuestTitle, PicturesTuneObjectsAndTheStart) {
    const std::vector<CodeRange> title = {{guest::title_screen, guest::title_notice}};
    run_both([&](GuestMachine& m) {
        ASSERT_TRUE(m.run_to(guest::title_screen, 6, 20'000'000));
        m.poke(guest::scroll_x, {0x35, 0, 0x47});
        m.poke(guest::bgp_shadow, {0x12, 0x34});
        GuestMachine::Watch& bgp = m.watch(guest::far_decompress, -1, guest::bgp_shadow);
        GuestMachine::Watch& obp = m.watch(guest::far_decompress, -1, guest::obp_shadow);
        GuestMachine::Watch& fade = m.watch(guest::title_notice, 6, guest::fade_control);
        GuestMachine::Watch& bar = m.watch(guest::title_notice, 6, guest::status_bar_flags);
        const std::vector<SceneEvent> events = scene_events(m, title_loop, title);
        const std::vector<SceneEvent> expected = {
            {'H', 0xFF},
            decompress(guest::sprites_bank, guest::sprites_addr, 0x8000),
            decompress(guest::title_marks_bank, guest::title_marks_addr, 0x8800),
            decompress(guest::title_scene_bank, guest::title_scene_addr, 0x9000),
            decompress(guest::letters_bank, guest::letters_addr, 0x8E00),
            decompress(guest::title_map_bank, guest::title_map_addr, 0x9800),
            {'T', 0x05},
            {'S', 0x01},
            {'F', 0x01}};
        EXPECT_EQ(events, expected);
        EXPECT_EQ(m.peek(guest::scroll_x), 0x00);
        EXPECT_EQ(m.peek(guest::scroll_y), 0x00);
        ASSERT_FALSE(bgp.values.empty());
        EXPECT_EQ(bgp.values.front() | obp.values.front(), 0x00) << "the palettes from white";
        ASSERT_FALSE(fade.values.empty());
        EXPECT_EQ(fade.values.front(), 0x00) << "fade_control";
        EXPECT_EQ(bar.values.front(), 0x04) << "status_bar_flags: no health meter";
        EXPECT_EQ(m.peek(guest::joypad_edge_mask), 0x08) << "Start only on the frame it goes down";
        press(0x08);
        const std::vector<SceneEvent> start = scene_events(m, 0x409F, title);
        press(0x00);
        ASSERT_FALSE(start.empty());
        EXPECT_EQ(start.back(), (SceneEvent{'E', 0x1B})) << "the start sound";
    });
}

// The level start from a level's table records: the start screen (its pictures, objects, tune and frames, which
// Start ends), then the level's graphics, its cell set, the view from its first room's origin and its objects.
TEST(GuestLevelStart, ScreenAndLevelFromTheLevelsRecords) {
    const std::vector<uint8_t> image = guest_image();
    const std::vector<CodeRange> code = {{guest::level_start, level_record}};
    auto bank6 = [&](uint16_t address) { return image[6 * 0x4000 + (address - 0x4000)]; };
    struct Case {
        uint8_t level;
        bool skip;
        bool second_start = false;  // state_flags_f bit 7: no start screen; level 4's second start point
    };
    for (const Case& c : {Case{0, false}, Case{0, true}, Case{1, false}, Case{4, false}, Case{4, false, true}}) {
        const uint8_t level = c.level;
        const bool skip = c.skip;
        SCOPED_TRACE(testing::Message() << "level " << int(level) << (skip ? ", Start on its screen" : "")
                                        << (c.second_start ? ", the second start point" : ""));
        const uint8_t* record = &image[guest::level_table + 7u * level];
        const uint8_t* tiles = &image[guest::level_tile_table + 5u * level];
        const uint8_t* cells = &image[guest::cell_set_table + 3u * level];
        const size_t intro = 6 * 0x4000 + (guest::intro_map_table - 0x4000) + 3u * level;
        const SceneEvent level_tiles = decompress(tiles[0], static_cast<uint16_t>(tiles[1] << 8 | tiles[2]),
                                                  static_cast<uint16_t>(tiles[3] | tiles[4] << 8));
        std::vector<SceneEvent> expected = {
            {'H', 0xFF},
            {'E', 0xFF},
            {'T', 0xFF},
            {'H', 0x10},  // what the first hiding left: the fill offset
            decompress(guest::sprites_bank, guest::sprites_addr, 0x8000),
            decompress(guest::status_bank, guest::status_addr, 0x9670),
            level_tiles};
        if (level != 4) {
            expected.push_back(decompress(guest::letters_bank, guest::letters_addr, 0x8E00));
            expected.push_back(decompress(guest::marks_c_bank, guest::marks_c_addr, 0x8800));
        }
        expected.push_back(decompress(image[intro], static_cast<uint16_t>(image[intro + 1] << 8 | image[intro + 2]),
                                      0x9800));
        expected.push_back({'S', 0x00});
        expected.push_back({'T', record[6]});
        const uint16_t frames =
            static_cast<uint16_t>(bank6(static_cast<uint16_t>(intro_wait_table + 2 * level)) |
                                  bank6(static_cast<uint16_t>(intro_wait_table + 2 * level + 1)) << 8);
        expected.push_back(frame_loop(frames, skip ? 2 : 3));
        if (c.second_start) expected.resize(3);
        run_both([&](GuestMachine& m) {
            ASSERT_TRUE(m.start_game());
            m.map_bank(6);
            m.poke(guest::level_index, level);
            m.poke(guest::state_flags_f, c.second_start ? 0x80 : 0x00);
            m.poke(guest::oam_fill_offset, 0x10);
            m.poke(guest::actor_timer_a, {0x11, 0x22, 0x33, 0x44});
            m.poke(guest::level_flags, 0x55);
            m.poke(guest::state_flags_e,
                   static_cast<uint8_t>(level == 4 && !c.second_start ? 0 : guest::STATE_E_EXIT));
            GuestMachine::Watch& fade = m.watch(guest::fade_with_objects, -1, guest::fade_control);
            m.ctx()->pc = guest::level_start;
            std::vector<SceneEvent> events = scene_events(m, level_start_after_screen, code, skip ? 0x08 : 0x00);
            EXPECT_EQ(events, expected) << "the start screen";
            GuestMachine::Watch& bar = m.watch(guest::queue_whole_view, -1, guest::status_bar_flags);
            GuestMachine::Watch& rise = m.watch(guest::queue_whole_view, -1, guest::scene_rise_step);
            events = scene_events(m, guest::actor_fall_start, code);
            ASSERT_GE(events.size(), 6u) << testing::PrintToString(events);
            EXPECT_EQ(events[0], (SceneEvent{'L', guest::level_tiles_load, level}));
            EXPECT_EQ(events[3], level_tiles);
            EXPECT_EQ(events[4], decompress(cells[0], static_cast<uint16_t>(cells[1] << 8 | cells[2]),
                                            guest::cell_tile_table));
            EXPECT_EQ(m.peek(guest::room_index), record[0]);
            EXPECT_EQ(m.peek(guest::view_origin), c.second_start ? 0x33 : record[1]);
            EXPECT_EQ(m.peek(guest::view_origin + 1), c.second_start ? 1 : record[2]);
            ASSERT_FALSE(bar.values.empty());
            EXPECT_EQ(bar.values.front(), 0x32) << "status_bar_flags for play";
            EXPECT_EQ(m.peek(guest::actor_accel), 0x20);
            ASSERT_FALSE(fade.values.empty());
            EXPECT_EQ(fade.values.front(), record[5] == 1 ? 0xCC : 0xC8) << "the fade: direction from R+5";
            EXPECT_EQ(rise.values.front(), 0x16) << "scene_rise_step";
            EXPECT_EQ(m.peek(guest::actor_timer_a) | m.peek(guest::actor_timer_a + 1) |
                          m.peek(guest::actor_timer_a + 2) | m.peek(guest::actor_timer_a + 3), 0)
                << "the actor's timers cleared";
            EXPECT_EQ(m.peek(guest::level_flags), 0x00);
            EXPECT_EQ(m.peek(guest::state_flags_e) & guest::STATE_E_EXIT, c.second_start ? 0 : guest::STATE_E_EXIT)
                << "level 4's scripted entry but from the second start point, other levels' bit left alone";
            EXPECT_EQ(m.peek(guest::state_flags_f) & 0x80, 0x00) << "state_flags_f bit 7 used up";
        });
    }
}

// ---- Game over ----

constexpr uint16_t game_over_frame = 0x479A;  // 6: the game over's frame loop
constexpr uint16_t game_over_end = 0x47AB;
constexpr uint16_t continue_frame = 0x4807;   // 6: the continue screen's frame loop
constexpr uint16_t continue_end = 0x485E;     // 6: the choice to end

// The game over's picture, objects and tune, then 118h frames that Start ends; the continue screen's pictures,
// objects and tune; and the wait before a new game.
TEST(GuestGameOver, ScreensAndTheirFrames) {
    const std::vector<CodeRange> code = {{guest::game_over, guest::closing_sequence}};
    for (bool start : {false, true}) {
        SCOPED_TRACE(start ? "Start in the game over's frames" : "no button");
        run_both([&](GuestMachine& m) {
            ASSERT_TRUE(m.start_game());
            m.map_bank(6);
            m.poke(guest::scroll_x, {0x35, 0, 0x47});
            m.poke(guest::state_flags_f, 0x00);
            m.ctx()->pc = guest::game_over;
            const std::vector<SceneEvent> over = {
                {'S', 0x0A},
                decompress(guest::game_over_map_bank, guest::game_over_map_addr, 0x9800),
                decompress(guest::letters_c_bank, guest::letters_c_addr, 0x8E00),
                {'T', 0x03}};
            EXPECT_EQ(scene_events(m, game_over_frame, code), over);
            EXPECT_EQ(m.peek(guest::scroll_x), 0x00);
            EXPECT_EQ(m.peek(guest::scroll_y), 0x00);
            const uint64_t first = m.total_cycles();
            if (start) {
                steps_for(m, 10);
                press(0x08);
            }
            ASSERT_TRUE(m.step_to(game_over_end, 6, 400u * 70224u));
            press(0x00);
            const uint64_t frames = (m.total_cycles() - first + 35112) / 70224;
            if (start) {
                EXPECT_LE(frames, 14u) << "Start ends the frames";
            } else {
                EXPECT_EQ(frames, 0x118u) << "118h frames";
            }
            m.poke(guest::view_origin, {5, 6});
            m.poke(guest::scratch_a, 0x77);
            m.poke(guest::scroll_x, {0x35, 0, 0x47});
            const std::vector<SceneEvent> next = {
                {'S', 0x0B},
                {'H', 0xFF},
                decompress(guest::letters_bank, guest::letters_addr, 0x8E00),
                decompress(guest::marks_c_bank, guest::marks_c_addr, 0x8800),
                decompress(guest::continue_map_bank, guest::continue_map_addr, 0x9800),
                {'T', 0x04}};
            EXPECT_EQ(scene_events(m, continue_frame, code), next) << "the continue screen";
            EXPECT_EQ(m.peek(guest::view_origin), 1);
            EXPECT_EQ(m.peek(guest::view_origin + 1), 1);
            EXPECT_EQ(m.peek(guest::scratch_a), 0x00) << "the choice's row";
            EXPECT_EQ(m.peek(guest::scroll_x) | m.peek(guest::scroll_y), 0x00);
            EXPECT_EQ(m.peek(guest::state_flags_f) & 0x01, 0x01) << "state_flags_f bit 0 from the game over";
            m.ctx()->pc = continue_end;
            EXPECT_EQ(scene_events(m, guest::fade_with_objects, code), (std::vector<SceneEvent>{{'F', 0x3C}}))
                << "the wait before a new game";
        });
    }
}

// ---- Options screen: page 1's set-up and records ----

constexpr uint16_t options_page1_loop = 0x63F9;

// Page 1 from the title: its pictures, the health bar drawn straight into the map, the counter's digits, the row
// marks with row 0 selected, every button on the frame it goes down; then the records a bar cell and a counter
// change post.
TEST(GuestOptions, PageOneSetUpAndTheRecordsItsChangesPost) {
    const std::vector<CodeRange> code = {{guest::options_page1, guest::options_page2}};
    run_both([&](GuestMachine& m) {
        ASSERT_TRUE(m.run_to(title_loop, 6, 20'000'000));
        m.poke(guest::actor_health_start, 3);
        m.poke(guest::status_counter_start, 7);
        m.poke(guest::scratch_a, 0x55);
        press(0x86);
        const std::vector<SceneEvent> expected = {
            {'H', 0xFF},
            decompress(guest::status_bank, guest::status_addr, 0x9670),
            decompress(guest::marks_bank, guest::marks_addr, 0x8800),
            decompress(guest::letters_c_bank, guest::letters_c_addr, 0x8E00),
            decompress(guest::options1_map_bank, guest::options1_map_addr, 0x9800)};
        EXPECT_EQ(scene_events(m, options_page1_loop, code), expected);
        press(0x00);
        steps_for(m, 3);  // the lists flushed
        EXPECT_EQ(m.peek(guest::scratch_a), 0x00) << "row 0";
        EXPECT_EQ(m.peek(guest::joypad_edge_mask), 0xFF) << "every button on the frame it goes down";
        for (int cell = 0; cell < 4; ++cell)
            EXPECT_EQ(m.peek(static_cast<uint16_t>(0x98EB + cell)) == 0xC5, cell < 3) << "bar cell " << cell;
        EXPECT_EQ(m.peek(0x992C), kTileDigit0 + 7) << "the counter's ones";
        EXPECT_EQ(m.peek(0x992B), kTileDigit0 + 0) << "the counter's tens";
        EXPECT_EQ(m.peek(0x98E4), 0xC6) << "row 0's mark";
        for (uint16_t mark : {0x9924, 0x9964, 0x99C4}) EXPECT_EQ(m.peek(mark), 0xC7) << "mark at " << std::hex << mark;
        tap(m, 0x10);  // Right on row 0: health 4
        EXPECT_EQ(m.peek(guest::actor_health_start), 4);
        EXPECT_EQ(m.peek(0x98EE), 0xC5) << "the bar's fourth cell";
        for (uint16_t mark : {0x9964, 0x99C4}) m.poke(mark, 0x00);  // the marks the map also holds
        GuestMachine::Watch& effect = m.watch(guest::request_sound_effect);
        effect.keep_registers = true;
        tap(m, 0x80);  // Down to row 1
        EXPECT_EQ(a_values(effect), std::vector<uint8_t>{0x1A}) << "the row change's sound";
        EXPECT_EQ(m.peek(0x9924), 0xC6) << "row 1's mark";
        EXPECT_EQ(m.peek(0x98E4), 0xC7) << "row 0's mark off";
        for (uint16_t mark : {0x9964, 0x99C4}) EXPECT_EQ(m.peek(mark), 0xC7) << "mark at " << std::hex << mark;
        tap(m, 0x20);  // Left on row 1: counter 6
        EXPECT_EQ(m.peek(guest::status_counter_start), 6);
        EXPECT_EQ(m.peek(0x992C), kTileDigit0 + 6) << "the counter's ones";
        EXPECT_EQ(m.peek(0x992B), kTileDigit0 + 0) << "the counter's tens";
        tap(m, 0x80);
        tap(m, 0x80);  // row 3
        press(0x08);   // Start on row 3: the title again, Start and Select only on the frame they go down
        ASSERT_TRUE(m.step_to(guest::title_screen, 6, 1'000'000));
        press(0x00);
        EXPECT_EQ(m.peek(guest::joypad_edge_mask), 0x0C);
    });
}

// ---- Pause ----

// The pause's sounds, the rest it allows only with none of the state bits that forbid it, the long-rest bit it
// drops in the special state, and its end: the closing sound, the actor's rest and hold bits cleared (others
// kept), the long rest and the special state off, then 30 frames with the game stopped.
TEST(GuestPause, SoundsTheRestsConditionsAndTheEnd) {
    struct Case {
        const char* what;
        uint8_t flags_b, flags_e;
        bool rests;
        uint8_t video_bit4;  // video_request_flags bit 4 while paused
    };
    const Case cases[] = {
        {"nothing forbids the rest", 0x00, 0x00, true, 0x10},
        {"state_flags_b bit 2: no rest", 0x04, 0x00, false, 0x10},
        {"state_flags_e bit 0: the long rest off at once", 0x00, 0x01, false, 0x00},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            ASSERT_TRUE(m.start_game());
            GuestMachine::Watch& effect = m.watch(guest::request_sound_effect);
            effect.keep_registers = true;
            press(0x08);
            ASSERT_TRUE(m.step_to(guest::pause_scene, 6, 2'000'000));
            press(0x00);
            m.poke(guest::state_flags_b, t.flags_b);
            m.poke(guest::state_flags_e, t.flags_e);
            m.poke(guest::video_request_flags, static_cast<uint8_t>(m.peek(guest::video_request_flags) | 0x10));
            steps_for(m, 4);
            EXPECT_EQ(m.peek(guest::state_flags_d) & 0x01, t.rests ? 0x01 : 0x00) << "the actor rests";
            EXPECT_EQ(m.peek(guest::video_request_flags) & 0x10, t.video_bit4);
            m.poke(guest::state_flags_d, static_cast<uint8_t>(m.peek(guest::state_flags_d) | 0x02));
            press(0x08);
            ASSERT_TRUE(m.step_to(guest::wait_frames, -1, 1'000'000));
            press(0x00);
            EXPECT_EQ(m.ctx()->a, 0x1E) << "30 frames with the game stopped";
            EXPECT_EQ(a_values(effect), (std::vector<uint8_t>{0x21, 0x18})) << "the opening and closing sounds";
            EXPECT_EQ(m.peek(guest::state_flags_d) & 0x07, 0x02) << "rest and hold cleared, bit 1 kept";
            EXPECT_EQ(m.peek(guest::video_request_flags) & 0x10, 0x00) << "the long rest off";
            EXPECT_EQ(m.peek(guest::state_flags_e) & 0x01, 0x00) << "the special state off";
        });
    }
}

}  // namespace
}  // namespace guest_test
