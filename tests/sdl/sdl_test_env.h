// Shared set-up of the front end's in-process tests: SDL's dummy drivers and a private preference folder.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform_sdl/platform_sdl_test_access.h"

inline std::string make_scratch_dir(const char* tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string("zanthor-") + tag + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

// Every case runs in its own process (one ctest test per case), so SDL and the front end start fresh.
class SdlFrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = make_scratch_dir("sdl");
        ASSERT_FALSE(scratch_.empty());
        setenv("XDG_DATA_HOME", scratch_.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        unsetenv("CORVALIS_BENCHMARK");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
    }
    std::string scratch_;
};

inline SDL_Event key_event(bool down, SDL_Scancode code, bool repeat = false, Uint16 mod = KMOD_NONE) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    e.key.keysym.mod = mod;
    return e;
}

inline SDL_Event axis_event(int axis, int value) {
    SDL_Event e = {};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = static_cast<Uint8>(axis);
    e.caxis.value = static_cast<Sint16>(value);
    return e;
}

inline SDL_Event button_event(bool down, int button) {
    SDL_Event e = {};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.button = static_cast<Uint8>(button);
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}
