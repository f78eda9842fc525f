// libFuzzer target: the same text to both readers of joypad scripts, the front end's "--input" and the
// differential tester's. They must take or refuse it alike, read the same entries, and press the same lines at a
// few moments; any difference traps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "automation/automation.h"
#include "core/gb_core.h"
#include "difftest/difftest.h"

namespace {

void require(bool same) {
    if (!same) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The front end reports every accepted script on standard output.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GBContext* ctx = gb_context_create(nullptr);
    // Both take a C string: the text ends at its first zero byte for each alike.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool front_end = gb_platform_set_input_script(text.c_str());
    GBDiffInputTable table;
    char message[GB_DIFF_MESSAGE_SIZE] = {};
    const bool tester = gb_diff_parse_input_script(text.c_str(), &table, message);
    require(front_end == tester);
    if (!front_end) return 0;
    require(gb_automation_script_entry_count() == table.entries.size());
    const GBInputScriptEntry* entries = gb_automation_script_entries();
    for (size_t i = 0; i < table.entries.size(); ++i) {
        const GBDiffInputEntry& e = table.entries[i];
        require(e.mode == entries[i].mode && e.start == entries[i].start && e.end == entries[i].end &&
                e.period == entries[i].period && e.duration == entries[i].duration &&
                e.dpad_mask == entries[i].dpad_mask && e.button_mask == entries[i].button_mask);
    }
    // No frame has been shown: both count frame 0.
    const uint64_t moments[] = {0, 1, 100, 70224, UINT64_MAX / 2, UINT64_MAX};
    for (uint64_t now : moments) {
        ctx->total_cycles = now;
        gb_automation_apply_input_script(ctx);
        uint8_t word[2] = {0xFF, 0xFF};
        gb_diff_apply_input_state(&table, ctx, word);
        require((g_joypad_dpad & 0x0F) == (word[0] & 0x0F) && (g_joypad_buttons & 0x0F) == (word[1] & 0x0F));
    }
    return 0;
}
