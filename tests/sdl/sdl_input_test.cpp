// Input actions, default bindings, the joypad merge, shortcuts, binding capture, controllers and event handling.
#include <cstring>
#include <string>

#include "core/gb_core.h"
#include "io_registers.h"
#include "persist/persist_files.h"
#include "sdl_test_env.h"

namespace {

constexpr GBBindingCaptureDevice kKeyboard = GB_BINDING_CAPTURE_KEYBOARD;
constexpr GBBindingCaptureDevice kController = GB_BINDING_CAPTURE_CONTROLLER;

// Reads the saved preferences whole, in chunks of up to 4096 bytes. Binary mode keeps line ends as
// stored, which the "\n...\n" searches in the tests depend on. A file that cannot be opened gives
// an empty string, so those searches fail as normal expectations.
std::string preferences_text() {
    std::string text;
    if (FILE* f = std::fopen(gb_platform_test_preferences_path().c_str(), "rb")) {
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), f)) > 0;) text.append(chunk, n);
        std::fclose(f);
    }
    return text;
}

// Bindings, menu and overlay flags, mute state and the joypad bytes live outside the fixture and
// outlast a test, so SetUp puts the switches back to known values. Only the emulator context
// belongs to the fixture.
class InputTest : public SdlFrontEndTest {
protected:
    // The base fixture is set up first. A failed ASSERT here makes GoogleTest skip the test body
    // but still run TearDown.
    void SetUp() override {
        SdlFrontEndTest::SetUp();
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        gb_platform_test_set_default_bindings();
        // These accessors return references, so the assignment writes the front end's own flag.
        // Tests that expect a single toggle to end in true rely on this start value.
        gb_platform_test_show_menu() = false;
        gb_platform_test_show_overlay() = false;
        gb_platform_test_max_speed() = false;
        gb_platform_test_set_muted(false);
        ctx_ = gb_context_create(nullptr);
        ASSERT_NE(ctx_, nullptr);
    }
    // Undoes SetUp in reverse order: the context goes first, then SDL, then the base fixture.
    void TearDown() override {
        gb_context_destroy(ctx_);
        SDL_Quit();
        SdlFrontEndTest::TearDown();
    }
    // Hands one event straight to the handler, without the SDL queue. The result is false when the
    // event ends the run, as FixedKeys checks with quit and window close.
    bool send(const SDL_Event& e, GBContext* ctx) { return gb_platform_test_handle_event(e, ctx); }
    // A full press and release. Shortcuts act on the press, and the release leaves the key up so
    // that a later tap is a fresh press again.
    void tap(SDL_Scancode code) {
        send(key_event(true, code), ctx_);
        send(key_event(false, code), ctx_);
    }
    GBContext* ctx_ = nullptr;
};

TEST_F(InputTest, DefaultBindingsAndTheirJoypadBits) {
    struct Row {
        int action;
        GBInputBinding key0, key1, pad0, pad1;
    };
    // An unbound slot must match in both fields: kind GB_BINDING_NONE and code 0.
    const GBInputBinding none = {GB_BINDING_NONE, 0};
    auto key = [](int code) { return GBInputBinding{GB_BINDING_KEY, static_cast<uint16_t>(code)}; };
    auto btn = [](int code) { return GBInputBinding{GB_BINDING_CONTROLLER_BUTTON, static_cast<uint16_t>(code)}; };
    auto pos = [](int code) { return GBInputBinding{GB_BINDING_CONTROLLER_AXIS_POS, static_cast<uint16_t>(code)}; };
    auto neg = [](int code) { return GBInputBinding{GB_BINDING_CONTROLLER_AXIS_NEG, static_cast<uint16_t>(code)}; };
    // Each row gives the action number, its two keyboard slots, then its two controller slots.
    // Actions and codes are plain numbers, so renumbering an action or changing a default makes
    // this table fail.
    const Row rows[] = {
        {0, key(79), key(7), btn(14), pos(0)},   {1, key(80), key(4), btn(13), neg(0)},
        {2, key(82), key(26), btn(11), neg(1)},  {3, key(81), key(22), btn(12), pos(1)},
        {4, key(29), key(13), btn(1), btn(10)},  {5, key(27), key(14), btn(0), btn(9)},
        {6, key(42), key(229), btn(4), none},    {7, key(40), none, btn(6), none},
        {8, key(43), none, pos(5), none},        {9, key(53), none, pos(4), none},
        {10, key(62), none, btn(2), none},       {11, key(65), none, btn(3), none},
        {12, key(63), none, none, none},         {13, key(64), none, none, none},
        {14, key(58), none, none, none},         {15, key(16), none, none, none},
        {16, key(67), none, btn(7), none},       {17, key(59), none, btn(8), none},
    };
    auto same = [](GBInputBinding a, GBInputBinding b) { return a.kind == b.kind && a.code == b.code; };
    for (const Row& r : rows) {
        SCOPED_TRACE(gb_platform_test_action_config_name(r.action));
        EXPECT_TRUE(same(gb_platform_test_binding(kKeyboard, r.action, 0), r.key0));
        EXPECT_TRUE(same(gb_platform_test_binding(kKeyboard, r.action, 1), r.key1));
        EXPECT_TRUE(same(gb_platform_test_binding(kController, r.action, 0), r.pad0));
        EXPECT_TRUE(same(gb_platform_test_binding(kController, r.action, 1), r.pad1));
    }

    // Every gameplay key clears exactly its own bit while held (active low, upper bits stay 1).
    struct KeyEffect {
        SDL_Scancode key;
        uint8_t dpad, buttons;
    };
    // Actions 0 to 3 clear bits 0 to 3 of the dpad byte, and actions 4 to 7 clear bits 0 to 3 of
    // the buttons byte. Return is bound to action 7, so bit 7 - 4 = 3 goes low: 0xFF & ~0x08 =
    // 0xF7, while the dpad byte stays 0xFF.
    const KeyEffect effects[] = {
        {SDL_SCANCODE_RIGHT, 0xFE, 0xFF}, {SDL_SCANCODE_D, 0xFE, 0xFF},         {SDL_SCANCODE_LEFT, 0xFD, 0xFF},
        {SDL_SCANCODE_A, 0xFD, 0xFF},     {SDL_SCANCODE_UP, 0xFB, 0xFF},        {SDL_SCANCODE_W, 0xFB, 0xFF},
        {SDL_SCANCODE_DOWN, 0xF7, 0xFF},  {SDL_SCANCODE_S, 0xF7, 0xFF},         {SDL_SCANCODE_Z, 0xFF, 0xFE},
        {SDL_SCANCODE_J, 0xFF, 0xFE},     {SDL_SCANCODE_X, 0xFF, 0xFD},         {SDL_SCANCODE_K, 0xFF, 0xFD},
        {SDL_SCANCODE_BACKSPACE, 0xFF, 0xFB}, {SDL_SCANCODE_RSHIFT, 0xFF, 0xFB}, {SDL_SCANCODE_RETURN, 0xFF, 0xF7},
    };
    for (const KeyEffect& e : effects) {
        SCOPED_TRACE(SDL_GetScancodeName(e.key));
        send(key_event(true, e.key), ctx_);
        EXPECT_EQ(g_joypad_dpad, e.dpad);
        EXPECT_EQ(g_joypad_buttons, e.buttons);
        // The release must bring both bytes back to 0xFF, so every row starts from an idle pad and
        // a stuck bit shows up in the row that caused it.
        send(key_event(false, e.key), ctx_);
        EXPECT_EQ(g_joypad_dpad, 0xFF);
        EXPECT_EQ(g_joypad_buttons, 0xFF);
    }
}

TEST_F(InputTest, TwoKeysOnOneButtonHoldItUntilBothAreReleased) {
    send(key_event(true, SDL_SCANCODE_Z), ctx_);
    send(key_event(true, SDL_SCANCODE_J), ctx_);
    send(key_event(false, SDL_SCANCODE_Z), ctx_);
    // Z is up but J still holds the same action, so bit 0 stays low. Clearing the bit on any
    // release would give 0xFF here.
    EXPECT_EQ(g_joypad_buttons, 0xFE);
    // A repeat must not count as another hold, or the single release of J below would leave the
    // button pressed.
    send(key_event(true, SDL_SCANCODE_J, /*repeat=*/true), ctx_);
    EXPECT_EQ(g_joypad_buttons, 0xFE);
    send(key_event(false, SDL_SCANCODE_J), ctx_);
    EXPECT_EQ(g_joypad_buttons, 0xFF);
}

TEST_F(InputTest, ShortcutsAndGameplayKeysStayApart) {
    // Shortcut keys never reach the joypad bytes.
    const SDL_Scancode shortcut_keys[] = {SDL_SCANCODE_TAB, SDL_SCANCODE_GRAVE, SDL_SCANCODE_F6, SDL_SCANCODE_F7,
                                          SDL_SCANCODE_M,   SDL_SCANCODE_F10};
    for (SDL_Scancode k : shortcut_keys) {
        // These presses really fire their shortcuts, so the mute flag and other front-end switches
        // may differ after the loop.
        send(key_event(true, k), ctx_);
        EXPECT_EQ(g_joypad_dpad, 0xFF) << SDL_GetScancodeName(k);
        EXPECT_EQ(g_joypad_buttons, 0xFF) << SDL_GetScancodeName(k);
        send(key_event(false, k), ctx_);
    }
    // A gameplay action bound to a shortcut's usual key fires no shortcut.
    gb_platform_test_assign_binding(kKeyboard, GB_INPUT_ACTION_TOGGLE_MUTE, 0, {GB_BINDING_NONE, 0});
    // M goes into the second slot of A after being taken away from mute, so the key now has just
    // the gameplay meaning.
    gb_platform_test_assign_binding(kKeyboard, GB_INPUT_ACTION_A, 1, {GB_BINDING_KEY, SDL_SCANCODE_M});
    // M was already pressed in the loop above, so the flag is read as it stands instead of being
    // assumed false.
    const bool muted = gb_platform_test_audio_muted();
    tap(SDL_SCANCODE_M);
    EXPECT_EQ(gb_platform_test_audio_muted(), muted);
}

TEST_F(InputTest, ShortcutsActOnThePressEdgeOnly) {
    // Overlay (F1 is a fixed key), mute (M), max speed (`), menu (F10): one toggle per fresh press.
    send(key_event(true, SDL_SCANCODE_F1), ctx_);
    send(key_event(true, SDL_SCANCODE_F1, true), ctx_);
    send(key_event(true, SDL_SCANCODE_F1, true), ctx_);
    EXPECT_TRUE(gb_platform_test_show_overlay());
    send(key_event(false, SDL_SCANCODE_F1), ctx_);
    tap(SDL_SCANCODE_F1);
    EXPECT_FALSE(gb_platform_test_show_overlay());

    send(key_event(true, SDL_SCANCODE_M), ctx_);
    // If the repeat counted, mute would flip twice and end up off, and the next check would fail.
    send(key_event(true, SDL_SCANCODE_M, true), ctx_);
    EXPECT_TRUE(gb_platform_test_audio_muted());
    // The release must leave the flag alone; a toggle on both edges would cancel itself out.
    send(key_event(false, SDL_SCANCODE_M), ctx_);
    EXPECT_TRUE(gb_platform_test_audio_muted());

    tap(SDL_SCANCODE_GRAVE);
    EXPECT_TRUE(gb_platform_test_max_speed());
    tap(SDL_SCANCODE_F10);
    EXPECT_TRUE(gb_platform_test_show_menu());

    // Fast forward is the held state, not a toggle.
    send(key_event(true, SDL_SCANCODE_TAB), ctx_);
    // The menu is still open from the F10 tap above, so the held state is shown to follow Tab even
    // then.
    EXPECT_TRUE(gb_platform_test_fast_forward());
    send(key_event(false, SDL_SCANCODE_TAB), ctx_);
    EXPECT_FALSE(gb_platform_test_fast_forward());
}

TEST_F(InputTest, SlotShortcutsWrapAndStoreTheSlot) {
    // Slots are stored as 0 to 9 but shown as 1 to 10. Starting at the last one, F7 steps from 9
    // to 0 and reports "slot 1"; F6 steps back from 0 to 9 and reports "slot 10".
    g_savestate_slot = 9;
    tap(SDL_SCANCODE_F7);
    EXPECT_EQ(g_savestate_slot, 0);
    EXPECT_STREQ(g_savestate_status, "Selected slot 1");
    tap(SDL_SCANCODE_F6);
    EXPECT_EQ(g_savestate_slot, 9);
    EXPECT_STREQ(g_savestate_status, "Selected slot 10");
    // Held with key repeats: one step only.
    send(key_event(true, SDL_SCANCODE_F6), ctx_);
    send(key_event(true, SDL_SCANCODE_F6, true), ctx_);
    send(key_event(false, SDL_SCANCODE_F6), ctx_);
    // One step down from 9. A counted repeat would have given 7.
    EXPECT_EQ(g_savestate_slot, 8);
    // The file holds the zero-based number. The newlines on both sides tie the match to a complete
    // line, so a longer value that merely starts with 8 would not pass.
    EXPECT_NE(preferences_text().find("\nsavestate.slot=8\n"), std::string::npos);
}

TEST_F(InputTest, MuteShortcutIsKeptForTheNextRun) {
    // Each press is written at once, and the next start reads it back.
    for (const bool muted : {true, false}) {
        SCOPED_TRACE(muted ? "muted" : "unmuted");
        tap(SDL_SCANCODE_M);
        EXPECT_NE(preferences_text().find(muted ? "\naudio.muted=1\n" : "\naudio.muted=0\n"), std::string::npos);
        // The live flag is forced to the opposite value first, so the final check can only pass if
        // loading takes the value from the file.
        gb_platform_test_set_muted(!muted);
        gb_platform_test_load_preferences();
        EXPECT_EQ(gb_platform_test_audio_muted(), muted);
    }
}

TEST_F(InputTest, JoypadInterruptFollowsTheSelectedGroup) {
    struct Case {
        const char* what;
        uint8_t p1;
        SDL_Scancode key;
        bool repeat;
        bool raises;
    };
    // The select bits in P1 are active low: 0x20 has bit 4 clear and selects directions, 0x10 has
    // bit 5 clear and selects buttons, 0x30 selects neither. The last row uses 0x00, which selects
    // both groups, so only the repeat flag can keep the interrupt from being raised.
    const Case cases[] = {
        {"direction, directions selected", 0x20, SDL_SCANCODE_RIGHT, false, true},
        {"direction, buttons selected", 0x10, SDL_SCANCODE_RIGHT, false, false},
        {"A, buttons selected", 0x10, SDL_SCANCODE_Z, false, true},
        {"A, directions selected", 0x20, SDL_SCANCODE_Z, false, false},
        {"A, nothing selected", 0x30, SDL_SCANCODE_Z, false, false},
        {"key repeat", 0x00, SDL_SCANCODE_Z, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gb_platform_test_set_default_bindings();
        ctx_->io[GB_IO_P1] = c.p1;
        // The request bit and the halt flag are set again for each case, otherwise a result from
        // the row before could be mistaken for this one.
        ctx_->io[GB_IO_IF] = 0;
        ctx_->halted = 1;
        send(key_event(true, c.key, c.repeat), ctx_);
        // Bit 4 (0x10) of IF is the joypad request; the other bits are not compared. A halted CPU
        // must wake in exactly the cases that raise it.
        EXPECT_EQ((ctx_->io[GB_IO_IF] & 0x10) != 0, c.raises);
        EXPECT_EQ(ctx_->halted == 0, c.raises);
        // Z is used in several rows, so it has to be released for the next press to be a new edge.
        send(key_event(false, c.key), ctx_);
    }
}

TEST_F(InputTest, FixedKeys) {
    // Alt+Return is the fullscreen key (no window here, so nothing changes) and never presses Start.
    send(key_event(true, SDL_SCANCODE_RETURN, false, KMOD_LALT), ctx_);
    EXPECT_EQ(g_joypad_buttons, 0xFF);
    send(key_event(false, SDL_SCANCODE_RETURN, false, KMOD_LALT), ctx_);
    // Plain Return right after the Alt combination still presses Start, so bit 3 goes low (0xF7)
    // and the swallowed press has left nothing behind.
    send(key_event(true, SDL_SCANCODE_RETURN), ctx_);
    EXPECT_EQ(g_joypad_buttons, 0xF7);
    send(key_event(false, SDL_SCANCODE_RETURN), ctx_);

    // Escape toggles the menu even without a context; F1 needs one.
    send(key_event(true, SDL_SCANCODE_ESCAPE), nullptr);
    EXPECT_TRUE(gb_platform_test_show_menu());
    // A repeat that counted as a press would close the menu again.
    send(key_event(true, SDL_SCANCODE_ESCAPE, true), nullptr);
    EXPECT_TRUE(gb_platform_test_show_menu());
    send(key_event(true, SDL_SCANCODE_F1), nullptr);
    EXPECT_FALSE(gb_platform_test_show_overlay());

    // F1 bound to another action does not fire it; F1 stays the overlay key.
    gb_platform_test_assign_binding(kKeyboard, GB_INPUT_ACTION_TOGGLE_MAX_SPEED, 1, {GB_BINDING_KEY, SDL_SCANCODE_F1});
    // This time a context is passed, so one tap shows the overlay, while the max speed action that
    // now has F1 in its second slot stays off.
    tap(SDL_SCANCODE_F1);
    EXPECT_FALSE(gb_platform_test_max_speed());
    EXPECT_TRUE(gb_platform_test_show_overlay());

    // Quit and window close end the run.
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    // A false result is the signal to stop; ordinary events return true.
    EXPECT_FALSE(send(quit, ctx_));
    SDL_Event close = {};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    EXPECT_FALSE(send(close, ctx_));
}

TEST_F(InputTest, BindingCapture) {
    // Keyboard capture: the next fresh key is stored, saved, and acts at once.
    gb_platform_test_start_capture(kKeyboard, GB_INPUT_ACTION_A, 1);
    send(key_event(true, SDL_SCANCODE_Q, true), ctx_);  // a repeat is ignored
    EXPECT_TRUE(gb_platform_test_capture_active());
    // The key is taken by the capture itself, which ends with this press.
    send(key_event(true, SDL_SCANCODE_Q), ctx_);
    EXPECT_FALSE(gb_platform_test_capture_active());
    EXPECT_EQ(gb_platform_test_binding(kKeyboard, GB_INPUT_ACTION_A, 1).code, SDL_SCANCODE_Q);
    // No release was sent after the capturing press, yet this one is not marked as a repeat and so
    // acts through the new binding: A is bit 0, giving 0xFE.
    send(key_event(true, SDL_SCANCODE_Q), ctx_);
    EXPECT_EQ(g_joypad_buttons, 0xFE);
    send(key_event(false, SDL_SCANCODE_Q), ctx_);

    // Escape cancels a keyboard capture and does not open the menu.
    gb_platform_test_start_capture(kKeyboard, GB_INPUT_ACTION_B, 0);
    send(key_event(true, SDL_SCANCODE_ESCAPE), ctx_);
    EXPECT_FALSE(gb_platform_test_capture_active());
    EXPECT_FALSE(gb_platform_test_show_menu());
    // X is the default for this slot, so a cancelled capture has left the old binding in place.
    EXPECT_EQ(gb_platform_test_binding(kKeyboard, GB_INPUT_ACTION_B, 0).code, SDL_SCANCODE_X);

    // Controller capture: keys (Escape too) are ignored, small axis motion is ignored, a full push commits.
    gb_platform_test_start_capture(kController, GB_INPUT_ACTION_UP, 0);
    send(key_event(true, SDL_SCANCODE_ESCAPE), ctx_);
    EXPECT_TRUE(gb_platform_test_capture_active());
    EXPECT_FALSE(gb_platform_test_show_menu());
    // The limit is 16000 in either direction, inclusive: -15999 leaves the capture waiting and
    // -16000 commits it.
    send(axis_event(SDL_CONTROLLER_AXIS_RIGHTY, -15999), ctx_);
    EXPECT_TRUE(gb_platform_test_capture_active());
    send(axis_event(SDL_CONTROLLER_AXIS_RIGHTY, -16000), ctx_);
    EXPECT_FALSE(gb_platform_test_capture_active());
    // The sign of the push is kept in the kind and the axis number in the code, so one axis can
    // serve two opposite actions.
    const GBInputBinding up = gb_platform_test_binding(kController, GB_INPUT_ACTION_UP, 0);
    EXPECT_EQ(up.kind, GB_BINDING_CONTROLLER_AXIS_NEG);
    EXPECT_EQ(up.code, SDL_CONTROLLER_AXIS_RIGHTY);

    // Guide cancels a controller capture; another button commits.
    gb_platform_test_start_capture(kController, GB_INPUT_ACTION_START, 1);
    // Outside a capture Guide opens the menu, as ControllerButtonsAndGuide checks. During one it
    // is used up by the cancel.
    send(button_event(true, SDL_CONTROLLER_BUTTON_GUIDE), ctx_);
    EXPECT_FALSE(gb_platform_test_capture_active());
    EXPECT_FALSE(gb_platform_test_show_menu());
    // The cancel ended the capture, so a new one has to be started before a button can be stored.
    gb_platform_test_start_capture(kController, GB_INPUT_ACTION_START, 1);
    send(button_event(true, SDL_CONTROLLER_BUTTON_PADDLE1), ctx_);
    EXPECT_EQ(gb_platform_test_binding(kController, GB_INPUT_ACTION_START, 1).code, SDL_CONTROLLER_BUTTON_PADDLE1);
}

TEST_F(InputTest, ControllerButtonsAndGuide) {
    // SDL's button B is code 1, the default for the Game Boy's A, so bit 0 of the buttons byte
    // clears. D-pad up clears bit 2 of the other byte.
    send(button_event(true, SDL_CONTROLLER_BUTTON_B), ctx_);
    send(button_event(true, SDL_CONTROLLER_BUTTON_DPAD_UP), ctx_);
    EXPECT_EQ(g_joypad_buttons, 0xFE);
    EXPECT_EQ(g_joypad_dpad, 0xFB);
    send(button_event(false, SDL_CONTROLLER_BUTTON_B), ctx_);
    send(button_event(false, SDL_CONTROLLER_BUTTON_DPAD_UP), ctx_);
    EXPECT_EQ(g_joypad_buttons, 0xFF);
    EXPECT_EQ(g_joypad_dpad, 0xFF);
    send(button_event(true, SDL_CONTROLLER_BUTTON_GUIDE), ctx_);
    EXPECT_TRUE(gb_platform_test_show_menu());
    // Guide toggles on the press alone; its release must not close the menu.
    send(button_event(false, SDL_CONTROLLER_BUTTON_GUIDE), ctx_);
    EXPECT_TRUE(gb_platform_test_show_menu());
    // The right trigger is fast forward, the left one max speed.
    send(axis_event(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767), ctx_);
    EXPECT_TRUE(gb_platform_test_fast_forward());
    // Fast forward follows the trigger as a held state, so returning the axis to rest switches it
    // off.
    send(axis_event(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0), ctx_);
    EXPECT_FALSE(gb_platform_test_fast_forward());
}

TEST_F(InputTest, ActionNamesAndLabels) {
    int action = -1;
    // Config names are matched with case, so "Start" is rejected while "start" gives action 7.
    EXPECT_FALSE(gb_platform_test_parse_action("Start", &action));
    EXPECT_TRUE(gb_platform_test_parse_action("start", &action));
    EXPECT_EQ(action, 7);
    EXPECT_TRUE(gb_platform_test_parse_action("toggle_port_ui", &action));
    EXPECT_EQ(action, 17);
    // Valid actions run from 0 to 17, so 18 is the first number past the end and gets the fallback
    // name.
    EXPECT_STREQ(gb_platform_test_action_config_name(18), "unknown");

    struct Label {
        GBInputBinding binding;
        const char* text;
    };
    // No controller is open here, so button 0 gets its neutral label. Codes without a name of
    // their own, such as key 500, button 15 and axis 9, fall back to generic text. SDL's vertical
    // stick axes grow downward, which makes positive axis 1 "Left Stick Down".
    const Label labels[] = {
        {{GB_BINDING_NONE, 0}, "Unbound"},
        {{GB_BINDING_KEY, SDL_SCANCODE_Z}, "Z"},
        {{GB_BINDING_KEY, 500}, "Scancode 500"},
        {{GB_BINDING_CONTROLLER_BUTTON, 0}, "South / Bottom"},
        {{GB_BINDING_CONTROLLER_BUTTON, 15}, "Controller Button"},
        {{GB_BINDING_CONTROLLER_AXIS_POS, 1}, "Left Stick Down"},
        {{GB_BINDING_CONTROLLER_AXIS_NEG, 2}, "Right Stick Left"},
        {{GB_BINDING_CONTROLLER_AXIS_NEG, 9}, "Axis -"},
    };
    for (const Label& l : labels) EXPECT_EQ(gb_platform_test_binding_label(l.binding), l.text);
}

// Controllers are SDL virtual joysticks.
class ControllerTest : public InputTest {
protected:
    // The base SetUp starts only SDL's event subsystem, so controller support is added on top of
    // it.
    void SetUp() override {
        InputTest::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override {
        // The front end has to let go of its controller before the base TearDown calls SDL_Quit.
        gb_platform_test_clear_controller();
        InputTest::TearDown();
    }
    // Returns the SDL device index, or a negative value on failure. The index is not the instance
    // ID that SDL gives an opened device. The name matters because the front end uses it to refuse
    // keypads and to choose a profile.
    int attach(const char* name) {
        SDL_VirtualJoystickDesc desc = {};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // Axis and button counts cover SDL's whole controller layout, so the tests can use
        // controller axis numbers directly on the virtual stick.
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = name;
        return SDL_JoystickAttachVirtualEx(&desc);
    }
    // Setting a virtual axis only records a value. The update turns it into SDL events, and the
    // poll then passes those through the front end's normal event path.
    void pump() {
        SDL_JoystickUpdate();
        gb_platform_poll_events(ctx_);
    }
};

TEST_F(ControllerTest, AxisThresholds) {
    const int index = attach("Test Pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    gb_platform_test_open_first_controller();
    ASSERT_NE(gb_platform_test_controller_instance(), -1);
    // SDL_JoystickSetVirtualAxis needs the joystick handle, which is looked up from the instance
    // ID of the controller the front end has opened.
    SDL_Joystick* stick = SDL_JoystickFromInstanceID(gb_platform_test_controller_instance());
    ASSERT_NE(stick, nullptr);
    struct Case {
        int axis;
        int value;
        uint8_t dpad;
    };
    // The rows build on each other, since an axis keeps its value between them. Going from 32767
    // to -15999 must release right without pressing left. Axis 0 returns to 0 before axis 1 is
    // used, so 0xF7 shows down alone.
    const Case cases[] = {
        {0, 15999, 0xFF}, {0, 16000, 0xFE}, {0, 32767, 0xFE}, {0, -15999, 0xFF}, {0, -16000, 0xFD},
        {0, 0, 0xFF},     {1, 16000, 0xF7}, {1, -16000, 0xFB}, {1, 0, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.axis << " value " << c.value);
        SDL_JoystickSetVirtualAxis(stick, c.axis, static_cast<Sint16>(c.value));
        pump();
        EXPECT_EQ(g_joypad_dpad, c.dpad);
    }
    // An axis push raises the joypad interrupt while directions are selected.
    ctx_->io[GB_IO_P1] = 0x20;
    ctx_->io[GB_IO_IF] = 0;
    // The last row left axis 1 centred, so -20000 is a new crossing of the -16000 limit and counts
    // as a press of up.
    SDL_JoystickSetVirtualAxis(stick, 1, -20000);
    pump();
    EXPECT_EQ(ctx_->io[GB_IO_IF] & 0x10, 0x10);
}

TEST_F(ControllerTest, KeypadsAreRefusedAndProfilesComeFromTheName) {
    // The keypad is attached first, so opening the first controller has to pass over it to reach
    // the second device.
    ASSERT_GE(attach("USB Keypad"), 0);
    ASSERT_GE(attach("DualSense Wireless Controller"), 0);
    // The connection message goes to stderr, so capturing has to begin before the controller is
    // opened.
    testing::internal::CaptureStderr();
    gb_platform_test_open_first_controller();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gb_platform_test_controller_name(), "DualSense Wireless Controller");
    EXPECT_EQ(gb_platform_test_controller_profile(), 2);
    EXPECT_NE(err.find("[SDL] Controller: DualSense Wireless Controller [Virtual]\n"), std::string::npos) << err;
    // Button 0 reads "South / Bottom" when no controller is open; the label now follows the
    // profile of the open one.
    EXPECT_EQ(gb_platform_test_binding_label({GB_BINDING_CONTROLLER_BUTTON, 0}), "Cross (Bottom)");
    // The keypad sits at index 0 and is refused even when asked for directly.
    EXPECT_FALSE(gb_platform_test_open_controller_index(0));
}

TEST_F(ControllerTest, RemovingTheOpenControllerSwitchesToTheNext) {
    const int first = attach("Xbox Pad");
    ASSERT_GE(first, 0);
    ASSERT_GE(attach("Pro Controller Switch"), 0);
    gb_platform_test_open_first_controller();
    EXPECT_EQ(gb_platform_test_controller_profile(), 1);
    SDL_Event removed = {};
    removed.type = SDL_CONTROLLERDEVICEREMOVED;
    // For a removal event SDL puts the instance ID in this field, not the device index. It is read
    // now because handling the event changes which controller is open.
    removed.cdevice.which = gb_platform_test_controller_instance();
    // Detaching takes the device index, and it comes before the event is handled so that the
    // search for a replacement no longer finds the removed pad.
    ASSERT_EQ(SDL_JoystickDetachVirtual(first), 0);
    // Losing a controller does not end the run: the handler returns true and has already opened
    // the remaining pad, whose name selects profile 3.
    EXPECT_TRUE(gb_platform_test_handle_event(removed, ctx_));
    EXPECT_EQ(gb_platform_test_controller_name(), "Pro Controller Switch");
    EXPECT_EQ(gb_platform_test_controller_profile(), 3);
}

}  // namespace
