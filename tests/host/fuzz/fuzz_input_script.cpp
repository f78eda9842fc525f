// libFuzzer target: the input-script parser on arbitrary text, then the script applied at a few moments.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "automation/automation.h"
#include "core/gb_core.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The parser reports every accepted script on standard output; refusals go to standard error with libFuzzer's.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GBContext* ctx = gb_context_create(nullptr);
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (gb_platform_set_input_script(text.c_str())) {
        const uint64_t moments[] = {0, 1, 100, 70224, UINT64_MAX / 2, UINT64_MAX};
        for (uint64_t now : moments) {
            ctx->total_cycles = now;
            gb_automation_apply_input_script(ctx);
        }
    }
    return 0;
}
