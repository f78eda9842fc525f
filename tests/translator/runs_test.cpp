// Runs (runs.s): straight-line code that the translation counts at once where the fast-tick room holds it and
// nothing outside the CPU can see it. Its run must match the interpreter's cycle for cycle.
#include "lockstep.h"

namespace {

TEST(TranslatorRuns, TranslatedRunMatchesTheInterpreterCycleForCycle) {
    lockstep::run_against_interpreter(RUNS_IMAGE_PATH, 40, [](const GBContext* translated) {
        EXPECT_NE(translated->hram[0x0C], 0) << "rounds";
    });
}

}  // namespace
