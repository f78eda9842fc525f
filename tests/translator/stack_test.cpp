// Direct transitions are tail transfers: two translated blocks that call each other ten million times run on a
// thread with a 256 KiB stack. The translation is compiled without optimisation, so only the guaranteed tail
// call keeps the native stack flat. The runtime functions the blocks call are stand-ins that count the calls and
// ask for the yield after the last one, so the whole run is one native call of the first entry.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>

#include "core/gb_core.h"
#include "cpu/cpu_primitives.h"
#include "gb_types.h"
#include "translation.h"

namespace {
constexpr uint64_t kTransfers = 10'000'000;
uint64_t g_calls = 0;
uint64_t g_cycles = 0;
}  // namespace

// The context has no fast-tick room, so pop and call take these out-of-line forms.
void gb_tick(GBContext*, uint32_t cycles) { g_cycles += cycles; }
uint16_t dova_timed_stack_read16(GBContext* ctx, uint8_t lead, bool) {
    g_cycles += lead + 8u;
    ctx->sp = static_cast<uint16_t>(ctx->sp + 2);
    return 0;
}
bool dova_timed_stack_write16(GBContext* ctx, uint16_t, uint8_t lead, bool set_pc, uint16_t new_pc) {
    g_cycles += lead + 8u;
    ctx->sp = static_cast<uint16_t>(ctx->sp - 2);
    if (set_pc) ctx->pc = new_pc;
    if (++g_calls == kTransfers) ctx->stopped = 1;
    return false;
}

namespace {

void* run_loop(void* arg) {
    GBContext* ctx = static_cast<GBContext*>(arg);
    ctx->pc = 0x0200;
    func_0200(ctx);  // returns only at the safepoint after the last transfer
    return nullptr;
}

TEST(TranslatorStack, TenMillionDirectTransitionsOnA256KiBStack) {
    static GBContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.sp = 0xDFF0;
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, run_loop, &ctx), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(g_calls, kTransfers);
    EXPECT_EQ(g_cycles, kTransfers * 36);  // pop (12) and call (24) per transfer
    EXPECT_EQ(ctx.pc, (kTransfers % 2) ? 0x0300 : 0x0200);
    EXPECT_EQ(ctx.sp, 0xDFF0);
}

}  // namespace
