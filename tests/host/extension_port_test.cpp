// The extension port with a module attached by hand (nothing in the program attaches one): event delivery and
// its refusals, the status copy, and the order of teardown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/gb_core.h"
#include "port/extension_port.h"

namespace {

// Every callback appends "<who> <what>" here; the user data of each descriptor is its name.
std::vector<std::string> g_calls;

// The user data is read back as the descriptor's name, so one function serves the module and all
// extensions and g_calls still shows who was called, and in which order.
void on_input(void* user_data, void*, const GBPortInputEvent* event) {
    g_calls.push_back(std::string(static_cast<const char*>(user_data)) + " input " + std::to_string(event->code));
}
void on_deactivate(void* user_data, void*) {
    g_calls.push_back(std::string(static_cast<const char*>(user_data)) + " deactivate");
}
void on_log(void*, int level, const char* identifier, const char* text) {
    g_calls.push_back("log " + std::to_string(level) + " " + identifier + ": " + text);
}

// The user data field is a plain void pointer, so the const has to be cast away; the callbacks
// only read it. The name isn't copied here and must outlive the descriptor, as the string literals
// do.
GBPortDescriptor descriptor(const char* name) {
    return GBPortDescriptor{name, on_deactivate, on_input, const_cast<char*>(name)};
}

class ExtensionPort : public testing::Test {
protected:
    void SetUp() override {
        // The vector is global and outlives each test, so calls from an earlier one have to be
        // dropped.
        g_calls.clear();
        ctx = gb_context_create(nullptr);
        ASSERT_NE(ctx, nullptr);
        // Zeroed memory starts the status, with its event counter, at 0. The module is handed to
        // the context below and isn't freed by the test.
        auto* module = static_cast<GBPortModule*>(std::calloc(1, sizeof(GBPortModule)));
        ASSERT_NE(module, nullptr);
        module->descriptor = descriptor("mod");
        module->log = on_log;
        module->extensions[0] = descriptor("ext0");
        module->extensions[1] = descriptor("ext1");
        module->extensions[2] = descriptor("ext2");  // not active: never called
        // Three slots are filled but only the first two count as active, so a loop over all filled
        // slots would call ext2 and fail the tests.
        module->active_extensions = 2;
        ctx->port_module = module;
    }
    void TearDown() override { gb_context_destroy(ctx); }
    GBContext* ctx = nullptr;
};

TEST_F(ExtensionPort, EventsReachTheModuleThenEachActiveExtension) {
    // The highest accepted code is 10, as the expected calls show; one more must be refused before
    // any callback runs.
    const GBPortInputEvent last{GB_PORT_EVENT_CODE_MAX, 1};
    EXPECT_EQ(dova_port_input(ctx, &last), GB_PORT_OK);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"mod input 10", "ext0 input 10", "ext1 input 10"}));

    g_calls.clear();
    const GBPortInputEvent past_last{GB_PORT_EVENT_CODE_MAX + 1, 1};
    EXPECT_EQ(dova_port_input(ctx, &past_last), GB_PORT_BAD_EVENT) << "code 11 is outside the event codes";
    EXPECT_EQ(dova_port_input(ctx, nullptr), GB_PORT_BAD_EVENT);
    EXPECT_EQ(dova_port_input(nullptr, &last), GB_PORT_NO_MODULE);
    EXPECT_TRUE(g_calls.empty()) << "a refused event reached a callback";

    GBPortSnapshot snapshot;
    // The filler makes sure that the values checked below were written by the snapshot call.
    std::memset(&snapshot, 0xEE, sizeof snapshot);
    EXPECT_EQ(dova_port_snapshot(&snapshot, ctx), &snapshot);
    // One event reached three callbacks and is still counted once.
    EXPECT_EQ(snapshot.input_events, 1u) << "only the delivered event counts";
}

TEST_F(ExtensionPort, DetachDeactivatesExtensionsLastFirstThenTheModule) {
    // Set beforehand so that the 0 in the later snapshot comes from the missing module and not
    // from a field that was 0 all along.
    ctx->port_module->status.captures_input = 1;
    dova_port_detach(ctx);
    // Extensions go in reverse order and the module last, each deactivated before its log line is
    // written.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"ext1 deactivate", "log 0 ext1: extension deactivated",
                                                 "ext0 deactivate", "log 0 ext0: extension deactivated",
                                                 "mod deactivate", "log 0 mod: module deactivated"}));
    EXPECT_EQ(ctx->port_module, nullptr);

    // Without a module every call takes its empty path.
    g_calls.clear();
    // Code 0 is within the range, so the refusal is due to the missing module.
    const GBPortInputEvent event{0, 1};
    EXPECT_EQ(dova_port_input(ctx, &event), GB_PORT_NO_MODULE);
    GBPortSnapshot snapshot;
    std::memset(&snapshot, 0xEE, sizeof snapshot);
    dova_port_snapshot(&snapshot, ctx);
    EXPECT_EQ(snapshot.input_events, 0u);
    EXPECT_EQ(snapshot.captures_input, 0u);
    // A second detach finds no module and must not call or log anything again.
    dova_port_detach(ctx);
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
