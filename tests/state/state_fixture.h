// Test helpers: synthetic cartridge images, contexts with a chosen cartridge, an in-memory persistence store
// behind the callback slots, and temporary folders.
#pragma once

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/gb_core.h"
#include "gb_types.h"

namespace state_test {

// A 32 KiB image whose header names the title, cartridge type (0147) and RAM size code (0149); the code at
// 0100 is a tight loop.
inline std::vector<uint8_t> make_rom(const char* title, uint8_t type, uint8_t ram_code, size_t size = 0x8000) {
    std::vector<uint8_t> rom(size, 0x00);
    if (size > 0x150) {
        rom[0x100] = 0x00;  // nop
        rom[0x101] = 0xC3;  // jp 0150
        rom[0x102] = 0x50;
        rom[0x103] = 0x01;
        rom[0x150] = 0x18;  // jr -2
        rom[0x151] = 0xFE;
    }
    if (size >= 0x144 && title) {
        for (size_t i = 0; i < 16 && title[i]; ++i) rom[0x134 + i] = static_cast<uint8_t>(title[i]);
    }
    if (size > 0x147) rom[0x147] = type;
    if (size > 0x149) rom[0x149] = ram_code;
    return rom;
}

inline size_t ram_size_for(uint8_t type, uint8_t code) {
    if (type == 0x05 || type == 0x06) return 512;
    switch (code) {
        case 1: return 0x800;
        case 2: return 0x2000;
        case 3: return 0x8000;
        case 4: return 0x20000;
        case 5: return 0x10000;
        default: return 0;
    }
}

// Loads the image with no callbacks installed (so no stored data is read) and makes sure the cartridge side
// is decoded as the ROM loader does it.
inline void attach_cartridge(GBContext* ctx, const std::vector<uint8_t>& rom) {
    const GBPlatformCallbacks saved = ctx->callbacks;
    ctx->callbacks = GBPlatformCallbacks{};
    ASSERT_TRUE(gb_context_load_rom(ctx, rom.data(), rom.size()));
    ctx->callbacks = saved;
    const size_t eram = rom.size() >= 330 ? ram_size_for(rom[0x147], rom[0x149]) : 0;
    if (rom.size() >= 330) ctx->mbc_type = rom[0x147];
    if (ctx->eram_size != eram) {
        std::free(ctx->eram);
        ctx->eram = eram ? static_cast<uint8_t*>(std::calloc(eram, 1)) : nullptr;
        ctx->eram_size = eram;
    }
}

// Persistence store behind the four callback slots; one store per test.
struct MemoryStore {
    std::map<std::string, std::vector<uint8_t>> battery, clock;
    std::vector<std::string> battery_loads, clock_loads, battery_saves, clock_saves;
    bool fail_saves = false;

    static MemoryStore*& current() {
        static MemoryStore* store = nullptr;
        return store;
    }
    static bool load(std::map<std::string, std::vector<uint8_t>>& map, std::vector<std::string>& log,
                     const char* name, uint8_t* dest, size_t size) {
        log.push_back(name);
        auto it = map.find(name);
        if (it == map.end() || it->second.size() != size) return false;
        std::memcpy(dest, it->second.data(), size);
        return true;
    }
    static bool save(std::map<std::string, std::vector<uint8_t>>& map, std::vector<std::string>& log,
                     const char* name, const uint8_t* src, size_t size) {
        log.push_back(name);
        if (current()->fail_saves) return false;
        map[name].assign(src, src + size);
        return true;
    }
    static GBPlatformCallbacks table() {
        GBPlatformCallbacks t{};
        t.load_battery_ram = [](GBContext*, const char* n, uint8_t* d, size_t s) {
            return load(current()->battery, current()->battery_loads, n, d, s);
        };
        t.save_battery_ram = [](GBContext*, const char* n, const uint8_t* d, size_t s) {
            return save(current()->battery, current()->battery_saves, n, d, s);
        };
        t.load_rtc_data = [](GBContext*, const char* n, uint8_t* d, size_t s) {
            return load(current()->clock, current()->clock_loads, n, d, s);
        };
        t.save_rtc_data = [](GBContext*, const char* n, const uint8_t* d, size_t s) {
            return save(current()->clock, current()->clock_saves, n, d, s);
        };
        return t;
    }
    MemoryStore() { current() = this; }
    ~MemoryStore() { current() = nullptr; }
};

// A context whose callbacks are installed directly (no load is triggered).
struct Machine {
    GBContext* ctx = nullptr;
    explicit Machine(const std::vector<uint8_t>& rom, const GBConfig* config = nullptr) {
        ctx = gb_context_create(config);
        EXPECT_NE(ctx, nullptr);
        if (!rom.empty()) attach_cartridge(ctx, rom);
    }
    void install(const GBPlatformCallbacks& table) { ctx->callbacks = table; }
    ~Machine() {
        if (ctx) {
            ctx->callbacks = GBPlatformCallbacks{};  // no save at destruction unless a test asks for it
            gb_context_destroy(ctx);
        }
    }
};

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char pattern[] = "/tmp/zanthor-state-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::all, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// Runs `body` with standard error going into a pipe and returns what it printed. Unlike a capture file, a pipe
// is not subject to the file-size limit that some tests lower to fake a full disk.
template <typename Body>
std::string stderr_through_pipe(Body body) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    fflush(stderr);
    const int saved = dup(2);
    dup2(fds[1], 2);
    close(fds[1]);
    body();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    return text;
}

// In a forked child: gives up the capabilities that let root read and write every file (and remove others' files
// from a shared folder), for this process and whatever it executes, so that it meets permissions as an ordinary
// user does whoever runs the tests.
inline void drop_file_override() {
    for (int cap = 0; cap <= 63; ++cap) prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[2] = {};
    syscall(SYS_capset, &header, none);
}

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace state_test
