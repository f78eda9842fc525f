// Arbitrary bytes as a cartridge image: load, reset and run a bounded number of cycles on DMG and CGB. Any
// header (cartridge type, ROM and RAM size codes, truncated banks) and any code must run without touching
// memory the context does not own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/gb_core.h"

namespace {

// gb_step ends the process at the instruction limit; the fuzzer never sets one.
void no_limit() {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dova_instruction_limit = 0;
    dova_instruction_limit_callback = no_limit;
    for (uint32_t model = 0; model < 2; ++model) {
        GBConfig config = *zanthor_default_config();
        config.model = model;
        // The first byte past the header picks compatibility mode on CGB, so both CGB cases get covered.
        config.cgb_compatibility_mode = (size > 0x150 && (data[0x150] & 1)) ? 1 : 0;
        GBContext* ctx = gb_context_create(&config);
        if (!ctx) return 0;
        gb_context_load_rom(ctx, data, size);
        gb_context_reset(ctx, true);
        // A little machine time in slices, as the run loop does (bounded so that each input stays fast).
        for (int slice = 0; slice < 3; ++slice) {
            gb_reset_frame(ctx);
            ctx->stopped = 0;
            gb_run_cycles(ctx, 10000);
        }
        gb_context_destroy(ctx);
    }
    return 0;
}
