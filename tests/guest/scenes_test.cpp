// Bank 6's scenes in both execution forms: the title's choices and notice, the tile-stream writers, the object
// frame step and the counted wait, the exit sequence's step actions, the level start's play variables, the
// options screen, the pause, and the game over with its continue.
#include <gtest/gtest.h>

#include "guest_machine.h"
#include "snapshot.h"

namespace guest_test {
namespace {

constexpr uint8_t Z = 0x80;

void press(uint8_t buttons) {
    g_joypad_buttons = static_cast<uint8_t>(~buttons & 0x0F);
    g_joypad_dpad = static_cast<uint8_t>(~(buttons >> 4) & 0x0F);
}

void steps_for(GuestMachine& m, int frames) {
    const uint64_t start = m.total_cycles();
    while (m.total_cycles() - start < static_cast<uint64_t>(frames) * 70224) m.step();
}

// ---- Title ----

// Buttons held on the title for a while, then Start added: only the exact Up+Select+A combination picks the
// second level-data set and posts its notice; Start with a combination still held ends the title.
TEST(GuestTitle, SecondSetOnlyForTheExactCombination) {
    struct Case {
        uint8_t held;
        uint8_t set_next;
    };
    for (const Case& t : {Case{0x45, 1}, Case{0xC5, 0}, Case{0x44, 0}, Case{0x00, 0}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(t.held));
        run_both([&](GuestMachine& m) {
            ASSERT_TRUE(m.run_to(0x407A, 6, 20'000'000));  // the title's loop, after its set-up
            press(t.held);
            steps_for(m, 4);
            press(t.held | 0x08);
            ASSERT_TRUE(m.step_to(0x01C7, -1, 2'000'000));  // back in the start-up
            press(0x00);
            EXPECT_EQ(m.peek(guest::level_data_set_next), t.set_next);
            EXPECT_EQ(m.peek(guest::joypad_edge_mask), 0x08);
            EXPECT_EQ(m.peek(guest::status_bar_flags), 0x04);
            EXPECT_EQ(m.peek(guest::scroll_x), 0x00);
            EXPECT_EQ(m.peek(guest::scroll_y), 0x00);
        });
    }
}

TEST(GuestTitle, NoticeDrawerWritesTenRecordsOnlyForTheSecondSet) {
    for (uint8_t set_next : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(int(set_next));
        run_both([&](GuestMachine& m) {
            m.map_bank(6);
            m.poke(guest::level_data_set_next, set_next);
            m.poke(guest::video_request_flags, 0x01);
            m.poke(guest::vram_update_list, 0x55);
            ASSERT_TRUE(m.call(0x40A0));
            if (set_next == 0) {
                EXPECT_EQ(m.ctx()->a, 0);
                EXPECT_EQ(m.flags() & Z, Z);
                EXPECT_EQ(m.peek(guest::vram_update_list), 0x55);
                EXPECT_EQ(m.peek(guest::video_request_flags), 0x01);
                return;
            }
            for (int i = 0; i < 10; ++i) {
                const uint16_t record = static_cast<uint16_t>(guest::vram_update_list + 3 * i);
                EXPECT_EQ(m.peek(record), 0x99) << i;
                EXPECT_EQ(m.peek(static_cast<uint16_t>(record + 1)), 0x45 + i) << i;
                EXPECT_EQ(m.peek(static_cast<uint16_t>(record + 2)), m.peek(static_cast<uint16_t>(0x40CA + i))) << i;
            }
            EXPECT_EQ(m.peek(guest::vram_update_list + 30), 0x00);
            EXPECT_EQ(m.peek(guest::video_request_flags), 0x05);
            EXPECT_EQ(m.ctx()->a, 0x05);
            EXPECT_EQ(m.bc(), 0x994F);
            EXPECT_EQ(m.de(), 0x40D4);
            EXPECT_EQ(m.hl(), guest::vram_update_list + 30);
        });
    }
}

// ---- Tile-stream writers ----

TEST(GuestSceneStreams, RowWriterStepsRowsAndEndsBlocks) {
    struct Case {
        uint16_t dest;
        uint8_t toggle, count;
        uint16_t dest_after;
        uint8_t toggle_after, count_after, block_after;
    };
    for (const Case& t : {Case{0x9C80, 0, 0, 0x9C8A, 1, 1, 0x16}, Case{0x9C8A, 1, 1, 0x9CA0, 0, 2, 0x16},
                          Case{0x9FEA, 1, 3, 0x9C00, 0, 4, 0x16}, Case{0x9CA0, 0, 7, 0x9CAA, 1, 0, 0x00}}) {
        SCOPED_TRACE(testing::Message() << std::hex << t.dest << " " << int(t.toggle) << " " << int(t.count));
        run_both([&](GuestMachine& m) {
            m.map_bank(6);
            for (int i = 0; i < 10; ++i) m.poke(static_cast<uint16_t>(0xC800 + i), static_cast<uint8_t>(0x30 + i));
            m.poke(guest::actor_table_ref, {0xC8, 0x00});
            m.poke(guest::row_stream_dest, {static_cast<uint8_t>(t.dest >> 8), static_cast<uint8_t>(t.dest)});
            m.poke(guest::actor_step_y, t.toggle);
            m.poke(guest::view_step_y, t.count);
            m.poke(guest::actor_vcurve_index, 0x16);
            m.poke(guest::vram_update_list + 30,
                   0x9A);  // a longer list's next record: the row writer writes no end mark
            ASSERT_TRUE(m.call(0x4B85));
            for (int i = 0; i < 10; ++i) {
                const uint16_t record = static_cast<uint16_t>(guest::vram_update_list + 3 * i);
                EXPECT_EQ(m.peek16(record), static_cast<uint16_t>(((t.dest + i) & 0xFF) << 8 | (t.dest + i) >> 8))
                    << i;
                EXPECT_EQ(m.peek(static_cast<uint16_t>(record + 2)), 0x30 + i) << i;
            }
            EXPECT_EQ(m.peek(guest::vram_update_list + 30), 0x9A);
            EXPECT_EQ(m.peek(guest::row_stream_dest) << 8 | m.peek(guest::row_stream_dest + 1), t.dest_after);
            EXPECT_EQ(m.peek(guest::actor_table_ref) << 8 | m.peek(guest::actor_table_ref + 1), 0xC80A);
            EXPECT_EQ(m.peek(guest::actor_step_y), t.toggle_after);
            EXPECT_EQ(m.peek(guest::view_step_y), t.count_after);
            EXPECT_EQ(m.peek(guest::actor_vcurve_index), t.block_after);
            EXPECT_EQ(m.peek(guest::video_request_flags) & 0x04, 0x04);
        });
    }
}

TEST(GuestSceneStreams, ColumnWriterWrapsFromTheLeftEdgeToColumn31) {
    struct Case {
        uint16_t column;
        uint16_t drawn;
        uint16_t column_after;
    };
    for (const Case& t : {Case{0x981F, 0x981F, 0x981E}, Case{0x9800, 0x9800, 0x97FF}, Case{0x97FF, 0x981F, 0x981E}}) {
        SCOPED_TRACE(testing::Message() << std::hex << t.column);
        run_both([&](GuestMachine& m) {
            m.map_bank(6);
            for (int i = 0; i < 14; ++i) m.poke(static_cast<uint16_t>(0xC800 + i), static_cast<uint8_t>(0x60 + i));
            m.poke(guest::scratch_a, {static_cast<uint8_t>(t.column >> 8), static_cast<uint8_t>(t.column)});
            m.poke(guest::column_stream_ptr, {0xC8, 0x00});
            m.poke(guest::vram_update_list + 42, 0x77);
            ASSERT_TRUE(m.call(0x4BF6));
            for (int i = 0; i < 14; ++i) {
                const uint16_t record = static_cast<uint16_t>(guest::vram_update_list + 3 * i);
                const uint16_t cell = static_cast<uint16_t>(t.drawn + 0x20 * i);
                EXPECT_EQ(m.peek(record) << 8 | m.peek(static_cast<uint16_t>(record + 1)), cell) << i;
                EXPECT_EQ(m.peek(static_cast<uint16_t>(record + 2)), 0x60 + i) << i;
            }
            EXPECT_EQ(m.peek(guest::vram_update_list + 42), 0x00);
            EXPECT_EQ(m.peek(guest::scratch_a) << 8 | m.peek(guest::scratch_b), t.column_after);
            EXPECT_EQ(m.peek(guest::column_stream_ptr) << 8 | m.peek(guest::column_stream_ptr + 1), 0xC80E);
            EXPECT_EQ(m.peek(guest::video_request_flags) & 0x04, 0x04);
        });
    }
}

// ---- Frame step and counted wait ----

TEST(GuestSceneFrames, FrameStepKeepsRegistersFlagsAndScratchBytes) {
    run_both([&](GuestMachine& m) {
        m.map_bank(6);
        m.ctx()->a = 0x5A;
        m.set_flags(0xB0);
        m.set_bc(0x1234);
        m.set_de(0x5678);
        m.set_hl(0x9ABC);
        m.poke(guest::scratch_a, {0xC3, 0x3C});
        m.poke(guest::oam_fill_offset, 0x10);
        ASSERT_TRUE(m.call(0x5098));
        EXPECT_EQ(m.ctx()->a, 0x5A);
        EXPECT_EQ(m.flags(), 0xB0);
        EXPECT_EQ(m.bc(), 0x1234);
        EXPECT_EQ(m.de(), 0x5678);
        EXPECT_EQ(m.hl(), 0x9ABC);
        EXPECT_EQ(m.peek(guest::scratch_a), 0xC3);
        EXPECT_EQ(m.peek(guest::scratch_b), 0x3C);
        EXPECT_EQ(m.peek(guest::shadow_oam), 0x00);  // no object drawn: every entry from offset 0 hidden
    });
}

TEST(GuestSceneFrames, CountedWaitRunsOneFrameStepPerFrame) {
    for (uint16_t frames : {uint16_t{1}, uint16_t{3}}) {
        SCOPED_TRACE(frames);
        run_both([&](GuestMachine& m) {
            m.enable_frames();
            m.map_bank(6);
            m.set_bc(0x4321);
            m.set_de(frames);
            GuestMachine::Watch& step = m.watch(0x5098, 6);
            ASSERT_TRUE(m.call_stepped(0x5086, 2'000'000));
            EXPECT_EQ(step.hits, frames);
            EXPECT_EQ(m.de(), 0);
            EXPECT_EQ(m.ctx()->a, 0);
            EXPECT_EQ(m.flags() & Z, Z);
            EXPECT_EQ(m.hl(), guest::frame_flags);
            EXPECT_EQ(m.bc(), 0x4321);
        });
    }
}

// ---- Exit sequence: step actions ----

TEST(GuestExitSteps, SpeedLoadTakesTwoOperandBytes) {
    run_both([&](GuestMachine& m) {
        m.map_bank(6);
        m.poke(0xC800, {0x02, 0x40});
        m.poke(guest::actor_speed_max, {0x11, 0x22});
        m.set_hl(0xC800);
        m.ctx()->a = 0x5A;
        m.set_flags(0x30);
        ASSERT_TRUE(m.call(0x44F4));
        EXPECT_EQ(m.peek(guest::actor_speed), 0x02);
        EXPECT_EQ(m.peek(guest::actor_speed + 1), 0x40);
        EXPECT_EQ(m.peek(guest::actor_speed_max), 0x00);
        EXPECT_EQ(m.peek(guest::actor_speed_max + 1), 0x00);
        EXPECT_EQ(m.hl(), 0xC802);
        EXPECT_EQ(m.ctx()->a, 0x5A);
        EXPECT_EQ(m.flags(), 0x30);
    });
}

// The horizontal scroll's pixels of the frame: whole part, plus the carry out of the fraction accumulator.
TEST(GuestExitSteps, HorizontalScrollCarriesTheFraction) {
    struct Case {
        uint8_t whole, fraction, accumulator;
        uint8_t pixels, accumulator_after;
    };
    for (const Case& t : {Case{1, 0x80, 0x80, 2, 0x00}, Case{0, 0x40, 0x10, 0, 0x50}, Case{2, 0x00, 0xF0, 2, 0xF0},
                          Case{0, 0xFF, 0x01, 1, 0x00}}) {
        SCOPED_TRACE(testing::Message() << int(t.whole) << " " << int(t.fraction) << " " << int(t.accumulator));
        run_both([&](GuestMachine& m) {
            m.map_bank(6);
            m.poke(guest::fade_control, 0x10);  // the view-scroll step does nothing: only the step's own bytes
            m.poke(guest::actor_speed, {t.whole, t.fraction, 0x00, t.accumulator});
            m.set_hl(guest::map_buffer + 35);
            m.ctx()->a = 0x99;
            ASSERT_TRUE(m.call(0x4506));
            EXPECT_EQ(m.peek(guest::view_step_x), t.pixels);
            EXPECT_EQ(m.peek(guest::actor_speed_max + 1), t.accumulator_after);
            EXPECT_EQ(m.peek(guest::actor_speed_max), 0x00);
            EXPECT_EQ(m.hl(), guest::map_buffer + 35);
            EXPECT_EQ(m.ctx()->a, 0x99);
        });
    }
}

// Upward scroll: a step that stays inside a cell row only moves scroll_y; one that reaches a row's edge queues
// the row above (map row view row - 2, or row 0 from view row 1) and moves the view origin up.
TEST(GuestExitSteps, UpwardScrollQueuesARowAtACellEdge) {
    struct Case {
        uint8_t whole, fraction, scroll_y, view_row;
        uint8_t scroll_after, view_row_after;
        bool row_queued;
        int map_row = -1;  // of the row queued
    };
    for (const Case& t : {Case{0, 0x40, 0x25, 5, 0x25, 5, false}, Case{2, 0x00, 0x25, 5, 0x23, 5, false},
                          Case{2, 0x00, 0x21, 5, 0x1F, 4, true, 3}, Case{2, 0x00, 0x21, 1, 0x1F, 0, true, 0}}) {
        SCOPED_TRACE(testing::Message() << int(t.whole) << " " << std::hex << int(t.scroll_y));
        run_both([&](GuestMachine& m) {
            m.map_bank(6);
            m.poke(guest::actor_speed, {t.whole, t.fraction, 0x00, 0x10});
            m.poke(guest::scroll_y, t.scroll_y);
            m.poke(guest::scroll_x, 0x37);
            m.poke(guest::view_origin, {0x03, t.view_row});
            m.poke(guest::map_width, 0x20);
            m.poke(guest::frame_flags, 0x00);
            m.set_hl(guest::map_buffer + 854);
            GuestMachine::Watch& row = m.watch(guest::queue_map_row);
            row.keep_registers = true;
            ASSERT_TRUE(m.call_stepped(guest::exit_scroll_up));
            EXPECT_EQ(m.peek(guest::scroll_y), t.scroll_after);
            EXPECT_EQ(m.peek(guest::scratch_c), t.whole);
            EXPECT_EQ(m.peek(guest::actor_speed_max + 1), 0x10 + t.fraction);
            EXPECT_EQ(m.peek(guest::view_origin + 1), t.view_row_after);
            EXPECT_EQ(m.peek(guest::frame_flags) & 0x20, t.row_queued ? 0x20 : 0x00);
            if (t.row_queued) {
                EXPECT_EQ(m.peek(guest::redraw_pos + 1), static_cast<uint8_t>(t.scroll_y - 0x10));
                EXPECT_EQ(m.peek(guest::redraw_pos), 0xE0);  // from scroll_x & F0h, past the row's 11 cells
                ASSERT_EQ(row.registers.size(), 1u) << "one row queued";
                EXPECT_EQ(row.registers.front().hl, guest::map_buffer + 0x20 * t.map_row + 2) << "the row's first cell";
            } else {
                EXPECT_EQ(row.hits, 0) << "a row queued";
            }
            EXPECT_EQ(m.hl(), guest::map_buffer + 854);
        });
    }
}

// ---- Level start ----

// From the start-up's call, each level's play variables, first room and view; with state_flags_f bit 7 the
// level-start screen is skipped and level 4 starts at its second start point.
TEST(GuestLevelStart, PlayVariablesAndStartPoints) {
    struct Case {
        uint8_t level;
        bool second;         // state_flags_f bit 7
        uint8_t other_flags = 0x00;  // state_flags_f's other bits
    };
    for (const Case& t : {Case{0, false}, Case{2, true}, Case{4, false}, Case{4, true}, Case{1, false, 0x40}}) {
        SCOPED_TRACE(testing::Message() << "level " << int(t.level) << (t.second ? " bit 7" : "") << " "
                                        << int{t.other_flags});
        run_both([&](GuestMachine& m) {
            ASSERT_TRUE(m.play_to(0x40E4, 6));
            m.poke(guest::actor_timer_a, {0x11, 0x22, 0x33, 0x44});  // and actor_timer_b
            // The timers as the first frames (the fade-out) begin to count them.
            const Snapshot at_fade(m, guest::fade_with_objects, -1,
                                   {guest::actor_timer_a, guest::actor_timer_a + 1, guest::actor_timer_b,
                                    guest::actor_timer_b + 1});
            m.poke(guest::level_index, t.level);
            m.poke(guest::state_flags_f, static_cast<uint8_t>((t.second ? 0x80 : 0x00) | t.other_flags));
            m.poke(guest::state_flags_e, 0x00);
            GuestMachine::Watch& screen = m.watch(0x42E8, 6);
            GuestMachine::Watch& tunes = m.watch(guest::request_tune);
            tunes.keep_registers = true;
            // The level-start screen draws its objects from the view origin (1, 1).
            const Snapshot at_screen_frame(m, guest::scene_frame_step, 6, {guest::view_origin, guest::view_origin + 1});
            ASSERT_TRUE(m.play_to(0x01E6, -1)) << "the level start never reaches the main loop";
            EXPECT_EQ(screen.hits, t.second ? 0 : 1);
            if (!t.second) {
                EXPECT_EQ(at_screen_frame[guest::view_origin], 1) << "the screen's view origin column";
                EXPECT_EQ(at_screen_frame[guest::view_origin + 1], 1) << "the screen's view origin row";
            }
            // The music off, then (with the screen) the level's tune: nothing else asks for one.
            std::vector<int> requested;
            for (const auto& r : tunes.registers) requested.push_back(r.a);
            const int level_tune = m.peek(static_cast<uint16_t>(0x388E + 7 * t.level + 6));
            EXPECT_EQ(requested, t.second ? std::vector<int>{0xFF} : (std::vector<int>{0xFF, level_tune}))
                << "the tunes requested";
            for (uint16_t a : {guest::actor_timer_a, guest::actor_timer_b})
                EXPECT_EQ(at_fade[a] | at_fade[static_cast<uint16_t>(a + 1)], 0) << "the timer at " << std::hex << a;
            const uint16_t record = static_cast<uint16_t>(0x388E + 7 * t.level);
            const bool second_point = t.level == 4 && t.second;
            EXPECT_EQ(m.peek(guest::room_index), m.peek(record));
            EXPECT_EQ(m.peek(guest::view_origin), second_point ? 0x33 : m.peek(static_cast<uint16_t>(record + 1)));
            EXPECT_EQ(m.peek(guest::view_origin + 1), second_point ? 0x01 : m.peek(static_cast<uint16_t>(record + 2)));
            EXPECT_EQ(m.peek(guest::probe_point), second_point ? 0x48 : m.peek(static_cast<uint16_t>(record + 3)));
            EXPECT_EQ(m.peek(guest::probe_point + 1), second_point ? 0x70 : m.peek(static_cast<uint16_t>(record + 4)));
            m.map_bank(6);
            // The tune a loss or a continue brings back is the level's own, the one its level-start screen starts.
            EXPECT_EQ(m.peek(guest::current_tune_id), m.peek(static_cast<uint16_t>(guest::level_tune_table + t.level)));
            EXPECT_EQ(m.peek(guest::current_tune_id), m.peek(static_cast<uint16_t>(record + 6)));
            EXPECT_EQ(m.peek(guest::status_bar_flags) & 0xEC,
                      0x20);  // 32h; the status bar has taken its redraw requests
            EXPECT_EQ(m.peek(guest::actor_accel_y), 0x15);
            EXPECT_EQ(m.peek(guest::actor_vcurve_index), 0x16);
            EXPECT_EQ(m.peek(guest::actor_accel), 0x20);
            EXPECT_EQ(m.peek(guest::actor_decel), 0x0E);
            EXPECT_EQ(m.peek(guest::actor_speed_max), 0x01);
            EXPECT_EQ(m.peek(guest::actor_speed_max + 1), 0x33);
            EXPECT_EQ(m.peek(guest::actor_health), m.peek(guest::actor_health_start));
            EXPECT_EQ(m.peek(guest::state_flags_f) & 0x80, 0x00);
            EXPECT_EQ(m.peek(guest::state_flags_e) & 0x04, t.level == 4 && !t.second ? 0x04 : 0x00);
            EXPECT_EQ(m.peek(guest::state_flags_e) & 0x02, 0x00);
            EXPECT_EQ(m.read_io(0xFF40) & 0x80, 0x80);
            // The picture is the view the game plays in: the background holds, from its top-left block, the
            // cells from view_origin on (the actor and objects are placed by it, the floor drawn by this).
            const int width = m.peek(guest::map_width);
            const int first = (m.peek(guest::view_origin + 1) - 1) * width + m.peek(guest::view_origin) - 1;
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

// ---- Options screen ----

// A button goes down for two frames and up for two: with joypad_edge_mask FFh the screen sees one press.
void tap(GuestMachine& m, uint8_t buttons) {
    press(buttons);
    steps_for(m, 2);
    press(0x00);
    steps_for(m, 2);
}

// From the title's loop into page 1 (Down, Select and B held); returns SP at the top of page 1's loop.
uint16_t enter_options(GuestMachine& m) {
    EXPECT_TRUE(m.run_to(0x407A, 6, 20'000'000));
    press(0x86);
    EXPECT_TRUE(m.step_to(0x63F9, 6, 20'000'000));
    press(0x00);
    steps_for(m, 3);  // the release seen, so that the next press is a new one
    EXPECT_TRUE(m.step_to(0x63F9, 6, 1'000'000));
    return m.ctx()->sp;
}

// Page 1's handlers: the lowest pressed bit chooses; values stop at their limits without a sound; A acts as
// Right on rows 0 and 1, B always as Left; Select wraps row 3 to 0, Up and Down stop at the ends.
TEST(GuestOptions, PageOneHandlers) {
    struct Case {
        const char* name;
        uint8_t row, health, counter, buttons;
        uint8_t row_after, health_after, counter_after;
        int bar_cell;  // cell k of the bar written (-1: none) with tile C5h (filled) or C4h (emptied)
        uint8_t bar_tile;
    };
    const Case cases[] = {
        {"Right on row 0 fills a cell", 0, 4, 5, 0x10, 0, 5, 5, 5, 0xC5},
        {"A on row 0 as Right", 0, 4, 5, 0x01, 0, 5, 5, 5, 0xC5},
        {"A with Right: only once", 0, 4, 5, 0x11, 0, 5, 5, 5, 0xC5},
        {"Right at 6: nothing", 0, 6, 5, 0x10, 0, 6, 5, -1, 0},
        {"Left on row 0 empties the cell", 0, 4, 5, 0x20, 0, 3, 5, 4, 0xC4},
        {"B at 1: nothing", 0, 1, 5, 0x02, 0, 1, 5, -1, 0},
        {"Right on row 1", 1, 6, 5, 0x10, 1, 6, 6, -1, 0},
        {"Right at 9: nothing", 1, 6, 9, 0x10, 1, 6, 9, -1, 0},
        {"Left at 1: nothing", 1, 6, 1, 0x20, 1, 6, 1, -1, 0},
        {"Start on row 1: nothing", 1, 6, 5, 0x08, 1, 6, 5, -1, 0},
        {"Select wraps row 3 to 0", 3, 6, 5, 0x04, 0, 6, 5, -1, 0},
        {"Up at row 0: nothing", 0, 6, 5, 0x40, 0, 6, 5, -1, 0},
        {"Down at row 3: nothing", 3, 6, 5, 0x80, 3, 6, 5, -1, 0},
        {"Down from row 1", 1, 6, 5, 0x80, 2, 6, 5, -1, 0},
        {"Right on row 2: nothing", 2, 6, 5, 0x10, 2, 6, 5, -1, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            enter_options(m);
            m.poke(guest::scratch_a, t.row);
            m.poke(guest::actor_health_start, t.health);
            m.poke(guest::status_counter_start, t.counter);
            m.poke(guest::vram_update_list, 0x00);
            GuestMachine::Watch& sound = m.watch(0x1E96);
            press(t.buttons);
            ASSERT_TRUE(m.step_to(0x6402, 6, 1'000'000));  // the frame that reads the press
            ASSERT_TRUE(m.step_to(0x63F9, 6, 1'000'000));  // its handler has returned to the loop
            press(0x00);
            EXPECT_EQ(m.peek(guest::scratch_a), t.row_after);
            EXPECT_EQ(m.peek(guest::actor_health_start), t.health_after);
            EXPECT_EQ(m.peek(guest::status_counter_start), t.counter_after);
            EXPECT_EQ(sound.hits, t.row_after != t.row ? 1 : 0);
            if (t.bar_cell >= 0) {
                EXPECT_EQ(m.peek(guest::vram_update_list), 0x98);
                EXPECT_EQ(m.peek(guest::vram_update_list + 1), 0xEA + t.bar_cell);
                EXPECT_EQ(m.peek(guest::vram_update_list + 2), t.bar_tile);
            }
        });
    }
}

// Page 1 to page 2 (Start on row 2), back (Start on page 2), then A on row 3 to the title: every page runs on
// the stack the title left, and the title still returns to the start-up with the choices kept.
TEST(GuestOptions, PagesAndTheTitleKeepTheStartUpsStack) {
    run_both([&](GuestMachine& m) {
        const uint16_t sp = enter_options(m);
        tap(m, 0x20);  // health 6 -> 5
        tap(m, 0x80);
        tap(m, 0x20);  // counter 5 -> 4
        tap(m, 0x80);
        tap(m, 0x08);
        ASSERT_TRUE(m.step_to(0x658A, 6, 40'000'000));  // page 2's loop
        EXPECT_EQ(m.ctx()->sp, sp);
        EXPECT_EQ(m.peek(guest::scratch_a), 0);
        tap(m, 0x08);
        ASSERT_TRUE(m.step_to(0x63F9, 6, 40'000'000));
        EXPECT_EQ(m.ctx()->sp, sp);
        EXPECT_EQ(m.peek(guest::scratch_a), 0);
        for (int i = 0; i < 3; ++i) tap(m, 0x80);
        tap(m, 0x01);
        ASSERT_TRUE(m.step_to(0x407A, 6, 40'000'000));  // the title's loop again
        EXPECT_EQ(m.ctx()->sp, sp);
        EXPECT_EQ(m.peek(guest::joypad_edge_mask), 0x08);
        press(0x08);
        ASSERT_TRUE(m.step_to(0x01C7, -1, 2'000'000));
        press(0x00);
        EXPECT_EQ(m.peek(guest::actor_health_start), 5);
        EXPECT_EQ(m.peek(guest::status_counter_start), 4);
    });
}

// ---- Pause ----

constexpr uint16_t kPauseFrame = 0x45B1;  // top of the pause's frame loop
constexpr uint16_t kPauseDraw = 0x45F6;   // after the count, before the frame's object work
constexpr uint16_t kPauseEnd = 0x460E;    // Start seen: the exit's sound request

// Into the pause from the main loop's first pass: Start pressed, then released once the pause has begun.
void enter_pause(GuestMachine& m) {
    ASSERT_TRUE(m.start_game());
    press(0x08);
    ASSERT_TRUE(m.step_to(0x459E, 6, 2'000'000));
    ASSERT_TRUE(m.step_to(kPauseDraw, 6, 2'000'000));
    press(0x00);
}

// One counted pass from a given count and actor state: the long-rest bit comes from the count's two bytes
// compared apart (04B0h-04FFh and 05B0h-05FFh set it, 0500h does not); a non-plain actor is not counted and
// does not rest; state_flags_e bit 0 stops the count and takes the long rest back.
TEST(GuestPause, LongRestFromTheCountsTwoBytes) {
    struct Case {
        const char* name;
        uint16_t count;
        uint8_t ff8e, ff92, ff93, ff94;
        uint8_t ff91_before;
        uint16_t count_after;
        bool long_rest, rests;
    };
    const Case cases[] = {
        {"reaches 04B0h", 0x04AF, 0, 0, 0, 0, 0x00, 0x04B0, true, true},
        {"04FFh to 0500h", 0x04FF, 0, 0, 0, 0, 0x00, 0x0500, false, true},
        {"reaches 05B0h", 0x05AF, 0, 0, 0, 0, 0x00, 0x05B0, true, true},
        {"03FFh to 0400h", 0x03FF, 0, 0, 0, 0, 0x00, 0x0400, false, true},
        {"wraps at 65536", 0xFFFF, 0, 0, 0, 0, 0x00, 0x0000, false, true},
        {"once set it stays", 0x0500, 0, 0, 0, 0, 0x10, 0x0501, true, true},
        {"special state: not counted", 0x04AF, 0x80, 0, 0, 0, 0x00, 0x04AF, false, false},
        {"captured-object state: not counted", 0x04AF, 0, 0x80, 0, 0, 0x00, 0x04AF, false, false},
        {"state_flags_d bit 3: not counted", 0x04AF, 0, 0, 0x08, 0, 0x00, 0x04AF, false, false},
        {"state_flags_e bit 0 takes the rest back", 0x04C0, 0, 0, 0, 0x01, 0x10, 0x04C0, false, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            enter_pause(m);
            ASSERT_TRUE(m.step_to(kPauseFrame, 6, 2'000'000));
            m.poke(guest::scratch_c, {static_cast<uint8_t>(t.count), static_cast<uint8_t>(t.count >> 8)});
            m.poke(guest::state_flags_b, t.ff8e);
            m.poke(guest::state_flags_c, t.ff92);
            m.poke(guest::state_flags_d, static_cast<uint8_t>(0x04 | t.ff93));  // paused, not yet resting
            m.poke(guest::state_flags_e, t.ff94);
            m.poke(guest::video_request_flags,
                   static_cast<uint8_t>((m.peek(guest::video_request_flags) & ~0x10) | t.ff91_before));
            ASSERT_TRUE(m.step_to(kPauseDraw, 6, 2'000'000));
            EXPECT_EQ(m.peek(guest::scratch_c) | m.peek(guest::scratch_d) << 8, t.count_after);
            EXPECT_EQ(m.peek(guest::video_request_flags) & 0x10, t.long_rest ? 0x10 : 0x00);
            EXPECT_EQ(m.peek(guest::state_flags_d) & 0x01, t.rests ? 0x01 : 0x00);
        });
    }
}

// Start still held from the press that opened the pause does not end it; a new press does, clears every
// pause flag and hands back to the main loop after 30 still frames.
TEST(GuestPause, NewStartEndsItAfterThirtyStillFrames) {
    run_both([&](GuestMachine& m) {
        ASSERT_TRUE(m.start_game());
        press(0x08);
        ASSERT_TRUE(m.step_to(0x459E, 6, 2'000'000));
        GuestMachine::Watch& end = m.watch(kPauseEnd, 6);
        steps_for(m, 20);  // held throughout
        EXPECT_EQ(end.hits, 0);
        EXPECT_EQ(m.peek(guest::state_flags_d) & 0x05, 0x05);
        press(0x00);
        steps_for(m, 4);
        m.poke(guest::video_request_flags, static_cast<uint8_t>(m.peek(guest::video_request_flags) | 0x10));
        m.poke(guest::state_flags_e, static_cast<uint8_t>(m.peek(guest::state_flags_e) | 0x01));
        press(0x08);
        ASSERT_TRUE(m.step_to(kPauseEnd, 6, 1'000'000));
        const uint64_t seen = m.total_cycles();
        press(0x00);
        ASSERT_TRUE(m.step_to(0x023B, -1, 4'000'000));  // back after the main loop's call
        const uint64_t frames = (m.total_cycles() - seen) / 70224;
        EXPECT_GE(frames, 29u);
        EXPECT_LE(frames, 31u);
        EXPECT_EQ(m.peek(guest::state_flags_d) & 0x05, 0x00);
        EXPECT_EQ(m.peek(guest::video_request_flags) & 0x10, 0x00);
        EXPECT_EQ(m.peek(guest::state_flags_e) & 0x01, 0x00);
    });
}

// ---- Actor loss, game over and continue ----

constexpr uint16_t kGameOver = 0x4757;
constexpr uint16_t kGameOverWait = 0x479C;  // the 280-frame wait
constexpr uint16_t kContinueFrame = 0x4807;  // the continue screen's frame loop

// The last try lost: the loss keeps status_counter at 1 and shows the game over (Start cuts its wait short),
// then the continue screen, whose chooser takes Down and A. A continue gives back the start tries, the
// full health meter and half the score, clears the tower's areas only while some are pending, and starts the
// level again; an end goes to the start-up from LCD off.
TEST(GuestGameOver, ContinueOrEnd) {
    struct Case {
        const char* name;
        uint8_t choice;
        uint32_t score, score_after;
        uint8_t pending;
        bool areas_kept;
    };
    const Case cases[] = {
        {"continue: 99999 halved, pending areas cleared", 0, 0x01869F, 0x00C34F, 1, false},
        {"continue: an odd score loses its low bit, no pending areas", 0, 0x000003, 0x000001, 0, true},
        {"end: back to the start-up", 1, 0x000010, 0x000010, 1, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            ASSERT_TRUE(m.start_game());
            m.poke(guest::status_counter_start, 3);  // status_counter_start
            m.poke(guest::status_counter, 1);  // the last try
            m.poke(guest::score, {static_cast<uint8_t>(t.score), static_cast<uint8_t>(t.score >> 8),
                            static_cast<uint8_t>(t.score >> 16)});
            m.poke(guest::room_flags, {0, 1, 1, 1, 1, t.pending});
            m.poke(guest::actor_health, 0x00);  // health gone: the main loop hands over to the loss
            ASSERT_TRUE(m.step_to(kGameOver, 6, 40'000'000));
            EXPECT_EQ(m.peek(guest::status_counter), 1);
            ASSERT_TRUE(m.step_to(kGameOverWait, 6, 10'000'000));  // pressed earlier, the fade would take it
            press(0x08);
            ASSERT_TRUE(m.step_to(kContinueFrame, 6, 20'000'000));
            press(0x00);
            EXPECT_EQ(m.peek(guest::state_flags_f) & 0x01, 0x01);  // while the continue screen runs
            m.poke(guest::continue_done_var,
                   1);  // left over from an earlier continue: the chooser opens the choice again
            m.poke(guest::slot_test_result, 1);
            GuestMachine::Watch& frame_steps = m.watch(guest::scene_frame_step, 6);
            steps_for(m, 4);
            EXPECT_GE(frame_steps.hits, 3) << "the continue screen's frame steps, one a frame";
            EXPECT_LE(frame_steps.hits, 5) << "the continue screen's frame steps, one a frame";
            EXPECT_EQ(m.peek(guest::continue_done_var), 0);
            EXPECT_EQ(m.peek(guest::continue_choice), 0);
            if (t.choice != 0) {
                press(0x80);  // Down: the cursor to NO
                steps_for(m, 3);
                press(0x00);
                steps_for(m, 2);
                EXPECT_EQ(m.peek(guest::continue_choice), 1);
            }
            press(0x01);  // A confirms
            if (t.choice != 0) {
                const bool ended = m.step_to(0x0156, -1, 20'000'000);
                press(0x00);
                ASSERT_TRUE(ended);
                EXPECT_EQ(m.peek(guest::state_flags_f) & 0x01, 0x00);
                return;
            }
            ASSERT_TRUE(m.step_to(0x4852, 6, 2'000'000));  // the level start, after the continue's changes
            press(0x00);
            EXPECT_EQ(m.peek(guest::state_flags_f) & 0x01, 0x00);
            EXPECT_EQ(m.peek(guest::status_counter), 3);
            EXPECT_EQ(m.peek(guest::actor_health), m.peek(guest::actor_health_start));
            EXPECT_EQ(m.peek(guest::score) | m.peek(guest::score + 1) << 8 | m.peek(guest::score + 2) << 16,
                      static_cast<int>(t.score_after));
            EXPECT_EQ(m.peek(guest::video_request_flags) & 0x20, 0x20);
            for (uint16_t a = guest::room_flags + 1; a <= guest::room_flags + 4; ++a) EXPECT_EQ(m.peek(a),
                                                                                                t.areas_kept ? 1 : 0) << std::hex << a;
            ASSERT_TRUE(m.step_to(0x01E6, -1, 40'000'000));
            EXPECT_EQ(m.read_io(0xFF40) & 0x80, 0x80);
        });
    }
}

}  // namespace
}  // namespace guest_test
