// A chain of EIs with an enabled interrupt pending (ei_chain.s): the interrupt is taken after the second EI,
// whatever runs the program (a whole run, single steps of either execution form, the lock step of both), since
// only the EI that turns interrupts on delays their service. Built twice: against the image's translation and
// without one, where the dispatcher falls back to the interpreter for everything.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "core/gb_core.h"
#include "difftest/difftest.h"
#include "gb_types.h"

namespace {

constexpr uint16_t kChain = 0x0200;  // the first of the seventeen EIs
constexpr uint16_t kExpectedReturn = kChain + 2;

struct ContextDeleter {
    void operator()(GBContext* ctx) const { gb_context_destroy(ctx); }
};
using Machine = std::unique_ptr<GBContext, ContextDeleter>;

Machine start() {
    std::ifstream in(EI_CHAIN_IMAGE_PATH, std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    GBConfig config = *zanthor_default_config();
    config.audio_enabled = 0;
    Machine m(gb_context_create(&config));
    if (m) {
        gb_context_load_rom(m.get(), image.data(), image.size());
        gb_context_reset(m.get(), true);
    }
    return m;
}

uint16_t stored_return(const GBContext* ctx) { return static_cast<uint16_t>(ctx->wram[0] | ctx->wram[1] << 8); }

enum class Form { kWhole, kStepsTranslated, kStepsInterpreted };
const char* name(Form form) {
    return form == Form::kWhole ? "whole run" : form == Form::kStepsTranslated ? "translated steps" : "interpreted steps";
}

TEST(EiChain, InterruptIsTakenAfterTheSecondEi) {
    for (Form run : {Form::kWhole, Form::kStepsTranslated, Form::kStepsInterpreted}) {
        SCOPED_TRACE(name(run));
        Machine m = start();
        ASSERT_TRUE(m);
        if (run == Form::kWhole) {
            gb_reset_frame(m.get());
            gb_run_cycles(m.get(), 0xFFFFFFFFu);
        } else {
            for (int step = 0; step < 100; ++step) gb_debug_step(m.get(), run == Form::kStepsInterpreted);
        }
        EXPECT_EQ(stored_return(m.get()), kExpectedReturn);
        EXPECT_EQ(m->io[0x0F] & 0x04, 0) << "the timer request was served";
        EXPECT_EQ(m->ime, 0);
#ifdef EI_CHAIN_TRANSLATED
        if (run != Form::kStepsInterpreted)
            EXPECT_EQ(m->interpreter_entries, 0u) << "the translated program ran translated code";
#endif
    }
}

TEST(EiChain, LockStepTakesTheInterruptAfterTheSecondEiOnBothSides) {
    Machine generated = start(), interpreted = start();
    ASSERT_TRUE(generated && interpreted);
    GBDiffOptions options{};
    options.max_steps = 100;
    options.compare_memory = 1;
#ifdef EI_CHAIN_TRANSLATED
    options.fail_on_fallback = 1;
#endif
    GBDiffResult result{};
    EXPECT_TRUE(gb_run_differential(generated.get(), interpreted.get(), &options, &result)) << result.message;
    EXPECT_EQ(stored_return(generated.get()), kExpectedReturn);
    EXPECT_EQ(stored_return(interpreted.get()), kExpectedReturn);
}

}  // namespace
