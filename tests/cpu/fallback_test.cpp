// Fallback accounting, the interpreter hotspot table, reason names, the performance-counter line and the LCD
// on/off bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "debug/perf_counters.h"
#include "fake_core.h"
#include "interp/fallback.h"
#include "interp/interpreter.h"
#include "ppu/ppu.h"

namespace {

// These tests run the fallback dispatcher, the interpreter and the LCD transition hook over the
// recording machine and read the results straight from the context's counters. Each test gets a
// fresh context, so its counts start at zero. Where real sessions are needed, a one-instruction
// loop is placed in guest memory and entered through the dispatcher; the hotspot order tests
// instead hand session figures directly to the table, so that each weight can be chosen. Tracking
// and LCD logging are process-wide switches, which a test sets before its calls and TearDown
// clears.
class FallbackTest : public ::testing::Test {
  protected:
    void SetUp() override { ctx = fake_context_create(); }
    void TearDown() override {
        fake_context_destroy(ctx);
        // Both switches are globals that outlive the context; left on, they would change what the
        // next test counts or prints.
        dova_dispatch_fallback_tracking_enabled = 0;
        dova_log_lcd_transitions = 0;
    }
    // JR -2 at address: one instruction of 12 cycles per session.
    void place_loop(uint16_t address) { fake_poke(ctx, address, {0x18, 0xFE}); }
    GBContext* ctx = nullptr;
};

// A taken JR ends the session, so this one fallback gives exactly one entry, one instruction and
// 12 cycles.
TEST_F(FallbackTest, TrackingOffOnlyCountsInterpreterSessions) {
    dova_dispatch_fallback_tracking_enabled = 0;
    place_loop(0x0200);
    dova_execute_dispatch_fallback(ctx, 0, 0x0200, GB_FALLBACK_ADDRESS_NOT_COMPILED, 0);
    // With tracking off the fallback figures stay at zero although the dispatch did reach the
    // interpreter.
    EXPECT_EQ(ctx->frame_fallbacks, 0u);
    EXPECT_EQ(ctx->dispatch_fallbacks, 0u);
    EXPECT_EQ(ctx->fallback_site_count, 0);
    EXPECT_EQ(ctx->fallback_in_step, 0);
    EXPECT_EQ(ctx->interpreter_entries, 1u);
    EXPECT_EQ(ctx->interpreter_instructions, 1u);
    EXPECT_EQ(ctx->interpreter_cycles, 12u);
    // The hotspot table belongs to the interpreter's own accounting and fills whatever the
    // tracking switch says.
    EXPECT_EQ(ctx->interpreter_hotspots[0].used, 1);
    EXPECT_EQ(ctx->interpreter_hotspots[0].address, 0x0200);
}

// Four dispatches make three sites, because a site is keyed by bank, address and reason: the third
// call matches the first, while the fourth differs from it only in its reason.
TEST_F(FallbackTest, TrackedFallbacksFillSitesAndFrameFigures) {
    dova_dispatch_fallback_tracking_enabled = 1;
    place_loop(0x4100);
    place_loop(0x0300);
    // Guest memory is flat here, so this does not change the bytes fetched at 4100; it makes the
    // mapped bank agree with the bank 3 passed below.
    ctx->rom_bank = 3;
    dova_execute_dispatch_fallback(ctx, 3, 0x4100, GB_FALLBACK_BANK_NOT_COMPILED, 2);
    dova_execute_dispatch_fallback(ctx, 0, 0x0300, GB_FALLBACK_ADDRESS_NOT_COMPILED, 0);
    // Sites store completed_frames + 1: the first two dispatches are recorded in frame 1, the last
    // two in frame 5.
    ctx->completed_frames = 4;
    dova_execute_dispatch_fallback(ctx, 3, 0x4100, GB_FALLBACK_BANK_NOT_COMPILED, 7);
    // The same location with another reason is another site.
    dova_execute_dispatch_fallback(ctx, 3, 0x4100, GB_FALLBACK_ADDRESS_NOT_COMPILED, 0);

    EXPECT_EQ(ctx->fallback_in_step, 1);
    EXPECT_EQ(ctx->last_fallback_bank, 3);
    EXPECT_EQ(ctx->last_fallback_address, 0x4100);
    EXPECT_EQ(ctx->frame_first_fallback_bank, 3);
    EXPECT_EQ(ctx->frame_first_fallback_address, 0x4100);
    EXPECT_EQ(ctx->frame_last_fallback_address, 0x4100);
    // Setting completed_frames by hand does not start a new frame's figures, so all four
    // dispatches are still counted together and the first location is still the one from the first
    // call.
    EXPECT_EQ(ctx->frame_fallbacks, 4u);
    EXPECT_EQ(ctx->dispatch_fallbacks, 4u);
    // An assertion that stops the test, since the checks below index the sites by their order of
    // creation.
    ASSERT_EQ(ctx->fallback_site_count, 3);

    const GBFallbackSite& first = ctx->fallback_sites[0];
    EXPECT_EQ(first.used, 1);
    EXPECT_EQ(first.reason, GB_FALLBACK_BANK_NOT_COMPILED);
    // The third dispatch passed 7 for the same site, and the stored 2 must survive it.
    EXPECT_EQ(first.compiled_bank_variants, 2) << "kept from the site's first fallback";
    EXPECT_EQ(first.entries, 2u);
    EXPECT_EQ(first.instructions, 2u);
    // Two sessions of 12 cycles each.
    EXPECT_EQ(first.cycles, 24u);
    EXPECT_EQ(first.first_frame, 1u);
    EXPECT_EQ(first.last_frame, 5u);
    EXPECT_EQ(ctx->fallback_sites[1].address, 0x0300);
    EXPECT_EQ(ctx->fallback_sites[2].reason, GB_FALLBACK_ADDRESS_NOT_COMPILED);
    EXPECT_EQ(ctx->fallback_sites[2].first_frame, 5u);
}

TEST_F(FallbackTest, AFullInventoryCountsDroppedSitesAndStillInterprets) {
    dova_dispatch_fallback_tracking_enabled = 1;
    // The bound is inclusive to place one loop more than the table holds, for the overflowing
    // dispatch. JR -2 takes two bytes, so a stride of 2 keeps the loops from overlapping.
    for (uint16_t i = 0; i <= GB_FALLBACK_SITE_CAPACITY; ++i) place_loop(static_cast<uint16_t>(0x1000 + 2 * i));
    for (uint16_t i = 0; i < GB_FALLBACK_SITE_CAPACITY; ++i)
        dova_execute_dispatch_fallback(ctx, 0, static_cast<uint16_t>(0x1000 + 2 * i), 1, 0);
    ASSERT_EQ(ctx->fallback_site_count, GB_FALLBACK_SITE_CAPACITY);
    EXPECT_EQ(ctx->fallback_sites_dropped, 0u);

    uint64_t entries = ctx->interpreter_entries;
    dova_execute_dispatch_fallback(ctx, 0, static_cast<uint16_t>(0x1000 + 2 * GB_FALLBACK_SITE_CAPACITY), 1, 0);
    // A full site table turns the newcomer away and keeps what it has, unlike the hotspot table,
    // where the last entry gives way.
    EXPECT_EQ(ctx->fallback_sites_dropped, 1u);
    EXPECT_EQ(ctx->fallback_site_count, GB_FALLBACK_SITE_CAPACITY);
    EXPECT_EQ(ctx->interpreter_entries, entries + 1) << "the interpreter still runs";
    // The total includes the dispatch whose site was dropped, so it can exceed the sum over the
    // sites.
    EXPECT_EQ(ctx->dispatch_fallbacks, GB_FALLBACK_SITE_CAPACITY + 1u);

    // Existing sites keep counting.
    dova_execute_dispatch_fallback(ctx, 0, 0x1000, 1, 0);
    // A known site must still be found when the table is full: its entries go from 1 to 2 and
    // nothing more is dropped.
    EXPECT_EQ(ctx->fallback_sites[0].entries, 2u);
    EXPECT_EQ(ctx->fallback_sites_dropped, 1u);
}

TEST_F(FallbackTest, ASessionThatRunsNothingStillCounts) {
    // With stopped already set the session ends before its first instruction, so no code has to be
    // placed at 0400.
    ctx->stopped = 1;
    gb_interpret(ctx, 0x0400);
    EXPECT_EQ(ctx->interpreter_entries, 1u);
    EXPECT_EQ(ctx->interpreter_instructions, 0u);
    // A hotspot may hold zero cycles, so occupancy has to be read from the used flag and not from
    // the weight.
    EXPECT_EQ(ctx->interpreter_hotspots[0].used, 1);
    EXPECT_EQ(ctx->interpreter_hotspots[0].entries, 1u);
    EXPECT_EQ(ctx->interpreter_hotspots[0].cycles, 0u);
    EXPECT_EQ(ctx->interpreter_hotspots[0].last_frame, 1u);
}

// Lists the used entries in table order, so that a test can compare the sort order directly; banks
// are left out.
std::vector<uint16_t> hotspot_addresses(const GBContext* ctx) {
    std::vector<uint16_t> out;
    for (const GBInterpreterHotspot& h : ctx->interpreter_hotspots)
        if (h.used) out.push_back(h.address);
    return out;
}

TEST_F(FallbackTest, HotspotsStaySortedAndTheWeakestGivesWay) {
    // Sixteen locations, location i costing 100 + i cycles: sorted by cycles, highest first.
    for (uint16_t i = 0; i < 16; ++i) dova_note_interpreter_session(ctx, 0, static_cast<uint16_t>(0x100 + i), 1, 100 + i);
    std::vector<uint16_t> order = hotspot_addresses(ctx);
    // All sixteen fit, and the next new location evicts one: 010F leads with 115 cycles and 0100
    // is last with 100.
    ASSERT_EQ(order.size(), 16u);
    EXPECT_EQ(order.front(), 0x10F);
    EXPECT_EQ(order.back(), 0x100);

    // A new location displaces the last entry and stays last when it weighs less than the one before it.
    dova_note_interpreter_session(ctx, 0, 0x200, 1, 50);
    order = hotspot_addresses(ctx);
    // The newcomer gets in with 50 cycles although the entry it replaced had 100; otherwise a new
    // location could never start to accumulate in a full table.
    EXPECT_EQ(order.back(), 0x200);
    EXPECT_EQ(std::count(order.begin(), order.end(), 0x100), 0);

    // One that outweighs the others moves to the front.
    dova_note_interpreter_session(ctx, 0, 0x300, 1, 1000);
    order = hotspot_addresses(ctx);
    EXPECT_EQ(order.front(), 0x300);
    EXPECT_EQ(std::count(order.begin(), order.end(), 0x200), 0);

    // A repeated location accumulates and climbs.
    dova_note_interpreter_session(ctx, 0, 0x101, 3, 200);
    order = hotspot_addresses(ctx);
    // 0101 started with 101 cycles and gains 200; its 301 pass the 115 of 010F but not the 1000 of
    // 0300, hence index 1.
    EXPECT_EQ(order[1], 0x101);
    EXPECT_EQ(ctx->interpreter_hotspots[1].cycles, 301u);
    EXPECT_EQ(ctx->interpreter_hotspots[1].entries, 2u);
    EXPECT_EQ(ctx->interpreter_hotspots[1].instructions, 4u);

    // The leading location repeated adds to its own entry and stays first.
    dova_note_interpreter_session(ctx, 0, 0x300, 2, 5);
    EXPECT_EQ(hotspot_addresses(ctx).front(), 0x300);
    EXPECT_EQ(ctx->interpreter_hotspots[0].cycles, 1005u);
    EXPECT_EQ(ctx->interpreter_hotspots[0].entries, 2u);
    EXPECT_EQ(ctx->interpreter_hotspots[0].instructions, 3u);
}

TEST_F(FallbackTest, ATableOutOfOrderIsSortedByTheNextSession) {
    dova_note_interpreter_session(ctx, 0, 0x100, 1, 10);
    dova_note_interpreter_session(ctx, 0, 0x200, 1, 50);
    // A restored table need not be in order: the lighter entry in front, as a save state may hold it.
    std::swap(ctx->interpreter_hotspots[0], ctx->interpreter_hotspots[1]);
    // The swap went behind the back of the code that keeps the order, so the flag must say that
    // the order no longer holds.
    ctx->interpreter_hotspots_sorted = 0;
    dova_note_interpreter_session(ctx, 0, 0x100, 1, 10);
    // The session touched 0100, which now has 20 cycles against 50. Moving only the touched entry
    // up would leave it in front, so the whole table has to be sorted.
    EXPECT_EQ(hotspot_addresses(ctx), (std::vector<uint16_t>{0x200, 0x100}));
    EXPECT_EQ(ctx->interpreter_hotspots[1].cycles, 20u);
}

TEST_F(FallbackTest, HotspotOrderBreaksTiesByBankThenAddress) {
    dova_note_interpreter_session(ctx, 2, 0x4000, 1, 10);
    dova_note_interpreter_session(ctx, 1, 0x4800, 1, 10);
    dova_note_interpreter_session(ctx, 1, 0x4400, 1, 10);
    dova_note_interpreter_session(ctx, 1, 0x4600, 2, 10);  // more instructions first
    std::vector<uint16_t> order = hotspot_addresses(ctx);
    // All four weigh 10 cycles and one entry. 4600 leads by its two instructions, then bank 1
    // comes by rising address, and 4000 is last because its bank 2 counts before its lower
    // address.
    EXPECT_EQ(order, (std::vector<uint16_t>{0x4600, 0x4400, 0x4800, 0x4000}));
}

TEST_F(FallbackTest, CompareHotspots) {
    auto make = [](uint8_t used, uint64_t cycles, uint64_t entries, uint64_t instructions, uint16_t bank,
                   uint16_t address) {
        GBInterpreterHotspot h{};
        h.used = used;
        h.cycles = cycles;
        h.entries = entries;
        h.instructions = instructions;
        h.bank = bank;
        h.address = address;
        return h;
    };
    struct Case {
        GBInterpreterHotspot a, b;
        int want;
    };
    // A result of -1 puts a first. Used entries precede unused ones, then higher cycles, entries
    // and instructions win in that order, then the lower bank and address. Two unused entries
    // compare equal whatever their figures.
    const Case cases[] = {
        {make(1, 0, 0, 0, 0, 0), make(0, 9, 9, 9, 0, 0), -1},
        {make(0, 9, 0, 0, 0, 0), make(1, 0, 0, 0, 0, 0), 1},
        {make(0, 9, 0, 0, 0, 0), make(0, 1, 0, 0, 0, 0), 0},
        {make(1, 5, 1, 1, 0, 0), make(1, 4, 9, 9, 0, 0), -1},
        {make(1, 5, 1, 1, 0, 0), make(1, 5, 2, 0, 0, 0), 1},
        {make(1, 5, 2, 1, 0, 0), make(1, 5, 2, 3, 0, 0), 1},
        {make(1, 5, 2, 3, 1, 9), make(1, 5, 2, 3, 2, 0), -1},
        {make(1, 5, 2, 3, 1, 9), make(1, 5, 2, 3, 1, 8), 1},
        {make(1, 5, 2, 3, 1, 8), make(1, 5, 2, 3, 1, 8), 0},
    };
    // The exact values -1, 0 and 1 are required, not just the sign.
    for (const Case& tc : cases) EXPECT_EQ(dova_compare_hotspots_desc(&tc.a, &tc.b), tc.want);
}

TEST_F(FallbackTest, ReasonNames) {
    // Codes 0 and 5 lie just outside the named range 1 to 4 and share the same name.
    EXPECT_STREQ(dova_dispatch_fallback_reason_name(0), "unknown");
    EXPECT_STREQ(dova_dispatch_fallback_reason_name(1), "address_not_compiled");
    EXPECT_STREQ(dova_dispatch_fallback_reason_name(2), "bank_not_compiled");
    EXPECT_STREQ(dova_dispatch_fallback_reason_name(3), "page_not_compiled");
    EXPECT_STREQ(dova_dispatch_fallback_reason_name(4), "writable_hram");
    EXPECT_STREQ(dova_dispatch_fallback_reason_name(5), "unknown");
}

TEST_F(FallbackTest, PerformanceCounterLineIsAlwaysUnavailable) {
    ::testing::internal::CaptureStderr();
    dova_report_performance_counters(ctx);
    std::string line = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(line,
              "[PERF-COUNTERS] available=0 tick_commits=0 tick_cycles=0 generated_safepoints=0 direct_transitions=0 "
              "indirect_dispatches=0 generic_reads=0 specialized_reads=0 generic_writes=0 specialized_writes=0 "
              "interpreter_fallbacks=0 ppu_tick_calls=0 ppu_dots=0 ppu_draw_dots=0 ppu_rendered_pixels=0 "
              "ppu_stable_spans=0 ppu_stable_span_dots=0 audio_samples=0\n");
    dova_report_performance_counters(nullptr);  // ignored
}

TEST_F(FallbackTest, LcdTransitionsMeasureOffSpans) {
    dova_log_lcd_transitions = 1;
    // A reference into the context, so s shows the new figures after each call.
    GBLcdTransitionStats& s = ctx->lcd_transition_stats;

    // An enable with no disable since reset: only the transition counts.
    ctx->cycles = 500;
    ctx->frame_cycles = 100;
    ::testing::internal::CaptureStderr();
    dova_note_lcd_transition(ctx, true, 0x11, 0x91, 0, 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[LCD] ON cyc=500 frame_cycles=100 ly=0 mode=OAM old=11 new=91 span_cycles=0 span_frame_cycles=0 "
              "frame_lcd_off_cycles=0 span_index=0\n");
    EXPECT_EQ(s.total_lcd_transitions, 1u);
    // There was no start to measure from, so no span is counted and the line prints zeros for it.
    EXPECT_EQ(s.frame_lcd_spans, 0u);
    EXPECT_EQ(s.last_lcd_off_span, 0u);

    // The clock values at the disable are the start of the span: 1000 cycles, and 300 within the
    // frame.
    ctx->cycles = 1000;
    ctx->frame_cycles = 300;
    ::testing::internal::CaptureStderr();
    dova_note_lcd_transition(ctx, false, 0x91, 0x11, 0, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[LCD] OFF cyc=1000 frame_cycles=300 ly=0 mode=VBLANK old=91 new=11 transition=2\n");
    EXPECT_EQ(ctx->lcd_off, 1);

    // The span is the difference from the disable, 5560 - 1000 = 4560 cycles, and 4860 - 300 =
    // 4560 within the frame.
    ctx->cycles = 1000 + 4560;
    ctx->frame_cycles = 300 + 4560;
    s.frame_lcd_off_cycles = 4560;  // as the clock would have added it
    ::testing::internal::CaptureStderr();
    // Mode 7 is outside the modes 0 to 3 and must print as UNKNOWN.
    dova_note_lcd_transition(ctx, true, 0x11, 0x91, 0, 7);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[LCD] ON cyc=5560 frame_cycles=4860 ly=0 mode=UNKNOWN old=11 new=91 span_cycles=4560 "
              "span_frame_cycles=4560 frame_lcd_off_cycles=4560 span_index=1\n");
    EXPECT_EQ(ctx->lcd_off, 0);
    EXPECT_EQ(s.last_lcd_off_span, 4560u);
    EXPECT_EQ(s.frame_lcd_spans, 1u);
    EXPECT_EQ(s.total_lcd_spans, 1u);
    // Three transitions but one span, since the first enable closed nothing.
    EXPECT_EQ(s.frame_lcd_transitions, 3u);

    // Without the switch nothing prints, the figures still count.
    dova_log_lcd_transitions = 0;
    ::testing::internal::CaptureStderr();
    dova_note_lcd_transition(ctx, false, 0x91, 0x11, 5, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s.total_lcd_transitions, 4u);
    // A null context must be ignored and the call must simply return.
    dova_note_lcd_transition(nullptr, false, 0, 0, 0, 0);
}

}  // namespace
