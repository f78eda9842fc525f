// Filled in by the differential tester module; until then a run reports that it is not available.
#include "difftest/difftest.h"

#include <cstring>

bool gb_run_differential(GBContext*, GBContext*, const GBDiffOptions*, GBDiffResult* result) {
    if (result) {
        std::memset(result, 0, sizeof *result);
        std::snprintf(result->message, sizeof result->message, "differential tester not available");
    }
    std::fprintf(stderr, "[DIFF] differential tester not available\n");
    return false;
}
