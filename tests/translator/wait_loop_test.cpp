// Wait loops on RAM flags (wait_loops.s): the translation counts whole turns at once while nothing can change
// the flag. Its run must match the interpreter's cycle for cycle.
#include "lockstep.h"

namespace {

TEST(TranslatorWaitLoops, TranslatedRunMatchesTheInterpreterCycleForCycle) {
    lockstep::run_against_interpreter(WAIT_LOOPS_IMAGE_PATH, 40, [](const GBContext* translated) {
        // Every wait ended as often as the interrupts allow: the rounds went on.
        EXPECT_GE(translated->wram[0x200], 10) << "rounds of the four waits";
    });
}

}  // namespace
