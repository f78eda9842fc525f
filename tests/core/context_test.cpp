// Context lifecycle: configuration, post-boot state, header decoding and malformed images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "io_registers.h"
#include "ppu/ppu.h"
#include "state/savestate.h"

using core_test::config_for;
using core_test::Machine;
using core_test::make_rom;
using core_test::put_code;

namespace {

// A null configuration gives the defaults. A set compatibility flag is cleared on a DMG context
// both when it is created and when it is reset. The last two calls check that destroy and reset
// accept a null context.
TEST(Config, DefaultsAndCompatibilityForcedOffOutsideCgb) {
    const GBConfig* defaults = zanthor_default_config();
    EXPECT_EQ(defaults->model, 0u);
    EXPECT_EQ(defaults->audio_enabled, 1);
    EXPECT_EQ(defaults->serial_enabled, 1);
    EXPECT_EQ(defaults->reserved_value, 100u);
    EXPECT_EQ(defaults->cgb_compatibility_mode, 0);

    GBContext* plain = gb_context_create(nullptr);
    ASSERT_NE(plain, nullptr);
    // Compares the whole struct at once, so a field added to GBConfig is covered without changing
    // this test.
    EXPECT_EQ(std::memcmp(&plain->config, defaults, sizeof(GBConfig)), 0);
    EXPECT_NE(plain->audio, nullptr);
    EXPECT_NE(plain->ppu, nullptr);
    gb_context_destroy(plain);

    GBConfig config = config_for(GB_MODEL_DMG, 1);
    GBContext* ctx = gb_context_create(&config);
    EXPECT_EQ(ctx->config.cgb_compatibility_mode, 0);
    EXPECT_EQ(ctx->audio, nullptr) << "audio disabled in the configuration";
    // Set directly in the context, past the check made at creation, so that only the reset can
    // clear it.
    ctx->config.cgb_compatibility_mode = 1;
    gb_context_reset(ctx, true);
    EXPECT_EQ(ctx->config.cgb_compatibility_mode, 0);
    gb_context_destroy(ctx);
    gb_context_destroy(nullptr);
    gb_context_reset(nullptr, true);
}

// One header and configuration with the registers and DIV they must leave after boot. new_licensee
// needs at least two characters, because the test copies exactly two bytes from it.
struct PostBootCase {
    const char* name;
    uint32_t model;
    uint8_t compatibility;
    const char* title;      // header 0134-0143
    uint8_t old_licensee;   // 014B
    const char* new_licensee;
    size_t rom_size;
    uint8_t a, f, b, c, d, e, h, l;
    uint8_t div;
};

class PostBoot : public ::testing::TestWithParam<PostBootCase> {};

// Patches the row's header fields into a valid image, cuts the image to the row's size and then
// compares the fresh machine with the row.
TEST_P(PostBoot, RegistersAndIo) {
    const PostBootCase& p = GetParam();
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    // All 16 title bytes are cleared first, so the title checksum depends on the row's characters
    // alone.
    std::memset(&rom[0x134], 0, 16);
    std::memcpy(&rom[0x134], p.title, std::strlen(p.title));
    rom[0x14B] = p.old_licensee;
    std::memcpy(&rom[0x144], p.new_licensee, 2);
    // The cut comes after the patches: the rows of 326 and 331 bytes are too short to hold 014B,
    // and writing it after the cut would go past the vector's end.
    rom.resize(p.rom_size);
    Machine m(rom, config_for(p.model, p.compatibility));
    EXPECT_EQ(m->a, p.a);
    EXPECT_EQ(m->f, p.f);
    EXPECT_EQ(m->b, p.b);
    EXPECT_EQ(m->c, p.c);
    EXPECT_EQ(m->d, p.d);
    EXPECT_EQ(m->e, p.e);
    EXPECT_EQ(m->h, p.h);
    EXPECT_EQ(m->l, p.l);
    EXPECT_EQ(m->f_z, 1);
    EXPECT_EQ(m->f_n, 0);
    // The flags are also kept unpacked, one per field. F = B0 gives H = 1 and C = 1, F = 80 gives
    // 0 for both; Z is set in either.
    EXPECT_EQ(m->f_h, (p.f >> 5) & 1);
    EXPECT_EQ(m->f_c, (p.f >> 4) & 1);
    EXPECT_EQ(m->sp, 0xFFFE);
    EXPECT_EQ(m->pc, 0x0100);
    EXPECT_EQ(m.read(0xFF04), p.div);
    EXPECT_EQ(m.read(0xFF0F), 0xE1);
    EXPECT_EQ(m->io[GB_IO_TAC], 0xF8);
    EXPECT_EQ(m->io[GB_IO_NR52], 0xF1);
    EXPECT_EQ(m.read(0xFFFF), 0x00);
    EXPECT_EQ(m->last_joypad, 0xFF);
    // Depends on the model alone, not on the compatibility byte: the row with model 1 and
    // compatibility 2 expects DMG registers and DIV, yet the CGB values for the I/O bytes below.
    const bool model1 = p.model == GB_MODEL_CGB;
    EXPECT_EQ(m->io[GB_IO_SC], model1 ? 0x7F : 0x7E);
    EXPECT_EQ(m->io[GB_IO_DMA], model1 ? 0x00 : 0xFF);
    EXPECT_EQ(m->io[GB_IO_KEY1], model1 ? 0x7E : 0x00);
    EXPECT_EQ(m->io[GB_IO_HDMA5], model1 ? 0xFF : 0x00);
    EXPECT_EQ(m->io[GB_IO_RP], model1 ? 0x3E : 0x00);
    EXPECT_EQ(m->io[GB_IO_SVBK], model1 ? 0xF8 : 0x00);
    EXPECT_EQ(m->rom_bank, 1);
    EXPECT_EQ(m->wram_bank, 1);
}

// In compatibility mode the title sum counts only if 014B is 01, or is 33 with new licensee "01";
// with 014B = 02 the "01" is ignored. "AB" sums to 41 + 42 = 83 hex, which is neither 43 nor 58,
// so HL stays 007C.
const PostBootCase kPostBootCases[] = {
    {"dmg", 0, 0, "", 0x00, "00", 0x8000, 0x01, 0xB0, 0x00, 0x13, 0x00, 0xD8, 0x01, 0x4D, 0xAB},
    {"cgb", 1, 0, "", 0x00, "00", 0x8000, 0x11, 0x80, 0x00, 0x00, 0xFF, 0x56, 0x00, 0x0D, 0x00},
    {"cgb_odd_compat_byte_is_dmg", 1, 2, "", 0x00, "00", 0x8000, 0x01, 0xB0, 0x00, 0x13, 0x00, 0xD8, 0x01, 0x4D,
     0xAB},
    // "C" sums to 43, "X" to 58: the alternate HL.
    {"compat_checksum_43", 1, 1, "C", 0x01, "00", 0x8000, 0x11, 0x80, 0x00, 0x43, 0x00, 0x08, 0x99, 0x1A, 0x00},
    {"compat_checksum_58_new_licensee", 1, 1, "X", 0x33, "01", 0x8000, 0x11, 0x80, 0x00, 0x58, 0x00, 0x08, 0x99,
     0x1A, 0x00},
    {"compat_other_checksum", 1, 1, "AB", 0x01, "00", 0x8000, 0x11, 0x80, 0x00, 0x83, 0x00, 0x08, 0x00, 0x7C, 0x00},
    {"compat_unlicensed", 1, 1, "C", 0x02, "01", 0x8000, 0x11, 0x80, 0x00, 0x00, 0x00, 0x08, 0x00, 0x7C, 0x00},
    {"compat_new_licensee_not_01", 1, 1, "C", 0x33, "02", 0x8000, 0x11, 0x80, 0x00, 0x00, 0x00, 0x08, 0x00, 0x7C,
     0x00},
    // 014B is byte 331: an image that ends before it yields k = 0 (nothing is read past the image).
    {"compat_header_cut_at_331", 1, 1, "C", 0x01, "00", 331, 0x11, 0x80, 0x00, 0x00, 0x00, 0x08, 0x00, 0x7C, 0x00},
    {"compat_header_cut_at_326", 1, 1, "C", 0x01, "00", 326, 0x11, 0x80, 0x00, 0x00, 0x00, 0x08, 0x00, 0x7C, 0x00},
    {"compat_header_of_332", 1, 1, "C", 0x01, "00", 332, 0x11, 0x80, 0x00, 0x43, 0x00, 0x08, 0x99, 0x1A, 0x00},
};

// The row's name becomes part of the test's name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Core, PostBoot, ::testing::ValuesIn(kPostBootCases),
                         [](const ::testing::TestParamInfo<PostBootCase>& info) { return std::string(info.param.name); });

// With false, the reset leaves the CPU registers and the divider alone but still clears IME and
// the I/O bytes. IF ends as 00, where the post-boot state has its VBlank bit set.
TEST(PostBoot, ResetWithoutPostBootKeepsRegistersAndClearsIo) {
    Machine m(make_rom(0x00, 2));
    m->a = 0x42;
    m->div_counter = 0x1234;
    m->ime = 1;
    m->io[GB_IO_BGP] = 0x99;
    gb_context_reset(m.get(), false);
    EXPECT_EQ(m->a, 0x42);
    EXPECT_EQ(m->div_counter, 0x1234);
    EXPECT_EQ(m->ime, 0);
    EXPECT_EQ(m->io[GB_IO_IF], 0x00);
}

struct RamSizeCase {
    uint8_t type;
    uint8_t ram_code;
    size_t expected;
};

// Types 05 and 06 get 512 bytes whatever the RAM code says, and type 00 still gets RAM if the code
// asks for it. Codes do not rise with size: 04 is 128 KiB, 05 only 64 KiB. Unknown codes give no
// RAM.
TEST(HeaderDecode, ExternalRamSizes) {
    const RamSizeCase cases[] = {
        {0x03, 0x00, 0},          {0x03, 0x01, 2 * 1024},   {0x03, 0x02, 8 * 1024}, {0x03, 0x03, 32 * 1024},
        {0x03, 0x04, 128 * 1024}, {0x03, 0x05, 64 * 1024},  {0x03, 0x06, 0},        {0x03, 0xFF, 0},
        {0x05, 0x00, 512},        {0x06, 0x04, 512},        {0x1B, 0x03, 32 * 1024}, {0x00, 0x02, 8 * 1024},
    };
    for (const RamSizeCase& c : cases) {
        Machine m(make_rom(c.type, 4, c.ram_code));
        EXPECT_EQ(m->eram_size, c.expected) << "type " << int(c.type) << " code " << int(c.ram_code);
        // Size and pointer must agree: no RAM means a null pointer, not an empty allocation.
        EXPECT_EQ(m->eram != nullptr, c.expected != 0);
        EXPECT_EQ(m->mbc_type, c.type);
    }
}

TEST(HeaderDecode, ShortImageLoadsWithoutDecoding) {
    Machine m(make_rom(0x03, 4, 0x02));
    ASSERT_EQ(m->eram_size, 0x2000u);
    std::vector<uint8_t> tiny = make_rom(0x05, 1, 0x00);
    // The RAM code sits at 0149, which is byte 329, so 330 bytes is the shortest image that holds
    // it. Decoding this one as type 05 would shrink the RAM to 512 bytes, which the checks below
    // would show.
    tiny.resize(329);
    EXPECT_TRUE(gb_context_load_rom(m.get(), tiny.data(), tiny.size()));
    EXPECT_EQ(m->rom_size, 329u);
    EXPECT_EQ(m->mbc_type, 0x03) << "header not decoded below 330 bytes";
    EXPECT_EQ(m->eram_size, 0x2000u);
}

TEST(HeaderDecode, AllocationMessage) {
    // Capture starts before the machine is built, since loading the ROM in its constructor prints
    // the message.
    testing::internal::CaptureStdout();
    Machine m(make_rom(0x03, 4, 0x02));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[DOVA] Allocated 8192 bytes for External RAM\n"), std::string::npos) << out;
}

TEST(HeaderDecode, LoadRomRejectsNullImageAndCopiesTheBuffer) {
    Machine m(make_rom(0x00, 2));
    // A failed load still drops the ROM that was there, hence the size of 0 below.
    EXPECT_FALSE(gb_context_load_rom(m.get(), nullptr, 100));
    EXPECT_EQ(m->rom_size, 0u);
    EXPECT_FALSE(gb_context_load_rom(nullptr, nullptr, 0));
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    ASSERT_TRUE(gb_context_load_rom(m.get(), rom.data(), rom.size()));
    // Changes the caller's buffer after the load; a context that kept only the pointer would read
    // 77 here.
    rom[0x4000] = 0x77;
    EXPECT_EQ(m.read(0x4000), 0x01) << "the context keeps its own copy";
}

TEST(Destroy, RejectedPersistenceSuppressesTheSave) {
    // On the heap, so that the destructor runs between the start and the end of the capture; a
    // local machine would be destroyed only after the checks.
    Machine* m = new Machine(make_rom(0x03, 4, 0x02));
    (*m)->persistence_rejected = 1;
    testing::internal::CaptureStderr();
    delete m;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[DOVA] Automatic persistence save suppressed because persisted data was rejected during "
                       "load\n"),
              std::string::npos)
        << err;
}

// A null table leaves the callbacks set earlier in place instead of clearing them, and a null
// context is ignored.
TEST(Callbacks, CopiedAndNullIgnored) {
    Machine m(make_rom(0x00, 2));
    GBPlatformCallbacks table{};
    table.serial_byte = [](GBContext*, uint8_t) {};
    gb_set_platform_callbacks(m.get(), &table);
    EXPECT_EQ(m->callbacks.serial_byte, table.serial_byte);
    gb_set_platform_callbacks(m.get(), nullptr);
    EXPECT_EQ(m->callbacks.serial_byte, table.serial_byte);
    gb_set_platform_callbacks(nullptr, &table);
}

// Malformed images: whatever the header claims, loading, resetting and running never touches memory outside
// what the context owns (run under the sanitizer build to see it).
TEST(MalformedImages, LoadAndRunNeverCrash) {
    // The first four images are empty, one byte long, and one byte below and exactly at the 330
    // bytes from which the header is decoded.
    std::vector<std::vector<uint8_t>> images;
    images.push_back({});
    images.push_back({0x00});
    images.push_back(std::vector<uint8_t>(329, 0xFF));
    images.push_back(std::vector<uint8_t>(330, 0xFF));  // type FF, RAM code FF
    for (uint8_t type : {0x01, 0x03, 0x05, 0x06, 0x0F, 0x10, 0x13, 0x19, 0x1E, 0x22, 0xFC, 0xFF}) {
        std::vector<uint8_t> rom = make_rom(type, 2, 0x04);
        rom[0x148] = 0x08;  // claims 8 MiB, holds 32 KiB
        // Leaves 256 bytes of bank 1, so most of 4000-7FFF lies beyond the image even with that
        // bank selected.
        rom.resize(0x4100);  // truncated inside bank 1
        images.push_back(rom);
    }
    for (const std::vector<uint8_t>& image : images) {
        for (uint32_t model : {0u, 1u}) {
            // The model value serves as the compatibility flag too: the runs are plain DMG and CGB
            // in compatibility mode.
            GBConfig config = config_for(model, model);
            GBContext* ctx = gb_context_create(&config);
            ASSERT_NE(ctx, nullptr);
            ASSERT_TRUE(gb_context_load_rom(ctx, image.data(), image.size()));
            gb_context_reset(ctx, true);
            // Both bank registers are rewritten before each read, so the reads meet changing
            // banks. The value for 4000 repeats every 256 addresses; the one for 2000 changes
            // every 8 and has taken all 256 values after 2048.
            for (uint32_t address = 0; address < 0x10000; ++address) {
                gb_write8(ctx, 0x4000, static_cast<uint8_t>(address));
                gb_write8(ctx, 0x2000, static_cast<uint8_t>(address >> 3));
                (void)gb_read8(ctx, static_cast<uint16_t>(address));
            }
            ctx->stopped = 0;
            gb_run_cycles(ctx, 20000);
            gb_context_destroy(ctx);
        }
    }
}

}  // namespace

namespace {

// The callbacks are plain functions without captures, so they count in globals, which the test
// sets to zero before use.
int g_battery_loads = 0;
int g_battery_saves = 0;

bool count_battery_load(GBContext*, const char*, uint8_t* dest, size_t size) {
    ++g_battery_loads;
    // Fills the whole buffer with a recognisable byte, so the test can check the last byte of RAM
    // as well as the call.
    std::memset(dest, 0x5A, size);
    return true;
}

bool count_battery_save(GBContext*, const char*, const uint8_t*, size_t) {
    ++g_battery_saves;
    return true;
}

// Battery RAM is loaded once both a ROM and a loader are present, and only once; the save happens
// when the context is destroyed.
TEST(Persistence, LoadsOnceAndSavesAtDestroy) {
    g_battery_loads = g_battery_saves = 0;
    GBConfig config = config_for(GB_MODEL_DMG);
    GBContext* ctx = gb_context_create(&config);
    GBPlatformCallbacks table{};
    table.load_battery_ram = count_battery_load;
    table.save_battery_ram = count_battery_save;
    gb_set_platform_callbacks(ctx, &table);
    EXPECT_EQ(g_battery_loads, 0) << "no ROM yet";
    const std::vector<uint8_t> rom = make_rom(0x03, 4, 0x02);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(gb_context_load_rom(ctx, rom.data(), rom.size()));
    gb_set_platform_callbacks(ctx, &table);  // a second table: the loader was already set
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_battery_loads, 1);
    EXPECT_EQ(ctx->eram[0x1FFF], 0x5A);
    testing::internal::CaptureStdout();
    gb_context_destroy(ctx);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_battery_saves, 1);

    // A cartridge with RAM but no battery loads nothing.
    g_battery_loads = 0;
    // Type 02 in place of 03, with the callbacks set before the ROM, so the load count must stay
    // at zero.
    ctx = gb_context_create(&config);
    gb_set_platform_callbacks(ctx, &table);
    const std::vector<uint8_t> no_battery = make_rom(0x02, 4, 0x02);
    testing::internal::CaptureStdout();
    gb_context_load_rom(ctx, no_battery.data(), no_battery.size());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_battery_loads, 0);
    table.save_battery_ram = nullptr;
    // The context holds its own copy of the table, so clearing the pointer in the local table
    // alone would not reach it.
    ctx->callbacks.save_battery_ram = nullptr;
    gb_context_destroy(ctx);
}

// The frame that ended at VBlank is what every reader of the 32-bit buffer gets, however much of the next frame
// has been drawn over the PPU's RGB555 words since: a save state's PPU block, the picture asked for, and after a
// state load or a reset the state's or the reset's own picture, never a frame held from before. The measure is a
// machine without the held copy, which converts at the start of VBlank.
TEST(FrameHandOver, ReadersGetTheFrameThatEnded) {
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    // The jump goes back to itself (0102 - 2 = 0100), so the CPU idles while the PPU goes through
    // its frames.
    put_code(rom, 0x0100, {0x18, 0xFE});  // JR -2
    // This switch is a global shared with other tests, so its value is kept here and put back at
    // the end.
    const uint8_t saved_rgb = dova_rgb_framebuffer_enabled;
    dova_rgb_framebuffer_enabled = 1;
    Machine lazy(rom), eager(rom);
    std::free(eager->held_frame);
    // Without the held copy this machine converts at VBlank, which makes it the reference. The
    // pointer must be null after the free, or the context would go on using freed memory.
    eager->held_frame = nullptr;
    lazy->ppu_dot_by_dot = eager->ppu_dot_by_dot = 1;  // the PPU where the steps are, for the planted words
    // Both factors are odd, so the words of consecutive frames differ in their lowest bit at every
    // pixel: pixel 0 is 0 in frame 0 and 10073 in frame 1. One wrong frame therefore cannot pass
    // for the other, even with bit 15 masked off.
    const auto word_at = [](uint32_t frame, uint32_t i) { return static_cast<uint16_t>((frame * 7919u + i) * 40503u); };
    // To line 143's HBlank, frame f's words as if drawn, into VBlank, then frame f + 1's words over them.
    const auto step_until = [](const Machine& m, auto reached) {
        // The condition is tested before frame_done is cleared, so a wait for frame_done can see
        // it. The step limit turns a state that is never reached into a failure instead of a hang.
        for (int steps = 0; steps < 100000 && !reached(); ++steps) {
            if (m->frame_done) gb_reset_frame(m.get());
            m.run(16);
        }
        return reached();
    };
    const auto end_frame = [&](const Machine& m, uint32_t f) {
        ASSERT_TRUE(step_until(m, [&] { return m->ppu->line_counter == 143 && m->ppu->mode == PPU_MODE_HBLANK; }))
            << "line " << int(m->ppu->line_counter) << " mode " << m->ppu->mode;
        for (uint32_t i = 0; i < PPU_SCREEN_PIXELS; ++i) m->ppu->color_framebuffer[i] = word_at(f, i);
        // Clears any earlier frame_done, so that the next wait ends at this frame's VBlank and not
        // at once.
        gb_reset_frame(m.get());
        ASSERT_TRUE(step_until(m, [&] { return m->frame_done != 0; }));
        for (uint32_t i = 0; i < PPU_SCREEN_PIXELS; ++i) m->ppu->color_framebuffer[i] = word_at(f + 1, i);
    };
    const auto shows_frame = [&](const Machine& m, uint32_t f) {
        const uint32_t* pixels = gb_get_framebuffer(m.get());
        for (uint32_t i = 0; i < PPU_SCREEN_PIXELS; ++i) {
            // Bit 15 is not part of an RGB555 colour, so it is masked off before the conversion.
            if (pixels[i] != ppu_rgb555_to_argb(word_at(f, i) & 0x7FFF)) return false;
        }
        return true;
    };
    const auto bytes_of = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    const std::string lazy_path = testing::TempDir() + "handover_lazy.state";
    const std::string eager_path = testing::TempDir() + "handover_eager.state";

    end_frame(lazy, 0);
    end_frame(eager, 0);
    // Saved before anything has asked for the picture, so the save itself must bring the 32-bit
    // buffer up to date for the two files to match.
    ASSERT_TRUE(gb_context_save_state_file(lazy.get(), lazy_path.c_str()));
    ASSERT_TRUE(gb_context_save_state_file(eager.get(), eager_path.c_str()));
    EXPECT_EQ(bytes_of(lazy_path), bytes_of(eager_path));
    EXPECT_TRUE(shows_frame(lazy, 0));

    end_frame(lazy, 1);  // frame 1 waits for its conversion when the state of frame 0 comes back
    ASSERT_TRUE(gb_context_load_state_file(lazy.get(), lazy_path.c_str()));
    // If the load left the held frame 1 pending, the getter would convert it over the restored
    // picture and show frame 1.
    EXPECT_TRUE(shows_frame(lazy, 0));

    end_frame(lazy, 2);
    end_frame(eager, 2);
    // Both machines have a finished frame 2 behind them; a held copy that survived the reset would
    // show only in the lazy one.
    gb_context_reset(lazy.get(), true);
    gb_context_reset(eager.get(), true);
    EXPECT_EQ(std::memcmp(gb_get_framebuffer(lazy.get()), gb_get_framebuffer(eager.get()),
                          PPU_SCREEN_PIXELS * sizeof(uint32_t)),
              0);
    std::remove(lazy_path.c_str());
    std::remove(eager_path.c_str());
    dova_rgb_framebuffer_enabled = saved_rgb;
}

}  // namespace
