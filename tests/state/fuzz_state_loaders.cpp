// libFuzzer target for the loaders of outside bytes in this area: save-state files and clock records. A state
// that loads is then run for a while, since what the checks must prevent is a machine that indexes outside its
// buffers afterwards.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/gb_core.h"
#include "state/persistence.h"
#include "state/savestate.h"

namespace {

struct Harness {
    GBContext* ctx = nullptr;
    std::vector<uint8_t> good_file;  // a valid state of the same machine, the base the input is laid over
    std::string path;
    const uint8_t* clock_input = nullptr;

    Harness() {
        std::vector<uint8_t> rom(0x8000, 0);
        const uint8_t code[] = {0x3E, 0x0A, 0xEA, 0x00, 0x00, 0x21, 0x00, 0xA0, 0x34, 0xF0, 0x44,
                                0xEA, 0x00, 0x80, 0x18, 0xF2};
        rom[0x100] = 0xC3;
        rom[0x101] = 0x50;
        rom[0x102] = 0x01;
        memcpy(&rom[0x150], code, sizeof code);
        memcpy(&rom[0x134], "FUZZ", 4);
        rom[0x147] = 0x10;  // MBC3 with clock, RAM and battery
        rom[0x149] = 0x03;
        ctx = gb_context_create(nullptr);
        gb_context_load_rom(ctx, rom.data(), rom.size());
        gb_context_reset(ctx, true);
        gb_run_cycles(ctx, 0xFFFFFFFFu);
        path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/zanthor-fuzz-state-" + std::to_string(getpid());
        gb_context_save_state_file(ctx, path.c_str());
        FILE* file = fopen(path.c_str(), "rb");
        if (file) {
            good_file.resize(400000);
            good_file.resize(fread(good_file.data(), 1, good_file.size(), file));
            fclose(file);
        }
    }
};

Harness& harness() {
    static Harness h;
    return h;
}

void fuzz_clock_record(Harness& h, const uint8_t* data, size_t size) {
    uint8_t record[40] = {};
    memcpy(record, data, size < 40 ? size : 40);
    GBClockRecord decoded;
    uint32_t version;
    dova_decode_rtc_persistence(record, &decoded, &version);
    h.clock_input = record;
    GBPlatformCallbacks table{};
    table.load_rtc_data = [](GBContext*, const char*, uint8_t* dest, size_t n) {
        memcpy(dest, harness().clock_input, n);
        return true;
    };
    const GBPlatformCallbacks saved = h.ctx->callbacks;
    h.ctx->callbacks = table;
    h.ctx->persistence_rejected = 0;
    gb_context_try_load_rtc(h.ctx);
    h.ctx->callbacks = saved;
    uint64_t seconds = size;  // the bytes after the record, when there are eight, say how far the clock runs
    if (size >= 48) memcpy(&seconds, data + 40, sizeof seconds);
    gb_rtc_advance_seconds(h.ctx, seconds);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Harness& h = harness();
    if (size == 0 || h.good_file.empty()) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    if (mode % 4 == 0) {
        fuzz_clock_record(h, data, size);
        return 0;
    }
    std::vector<uint8_t> file;
    if (mode % 4 == 1) {
        file.assign(data, data + size);  // raw bytes as the whole file
    } else {
        // Lay the input over a valid file at an offset the input chooses, so the checks past the header are
        // reached; mode 3 also cuts the file at the end of the input.
        file = h.good_file;
        size_t offset = 0;
        if (size >= 3) {
            offset = (static_cast<size_t>(data[0]) | (static_cast<size_t>(data[1]) << 8) |
                      (static_cast<size_t>(data[2]) << 16)) % file.size();
            data += 3;
            size -= 3;
        }
        if (offset < 56 && mode % 4 == 2) offset = 56 + offset * 22;  // mostly the core block
        for (size_t i = 0; i < size && offset + i < file.size(); ++i) file[offset + i] = data[i];
        if (mode % 4 == 3) file.resize(offset + size < file.size() ? offset + size : file.size());
    }
    FILE* out = fopen(h.path.c_str(), "wb");
    if (!out) return 0;
    fwrite(file.data(), 1, file.size(), out);
    fclose(out);
    if (gb_context_load_state_file(h.ctx, h.path.c_str())) {
        for (int i = 0; i < 4; ++i) gb_run_cycles(h.ctx, 17556);
        // Back to a known state so inputs stay independent of each other.
        FILE* restore = fopen(h.path.c_str(), "wb");
        if (restore) {
            fwrite(h.good_file.data(), 1, h.good_file.size(), restore);
            fclose(restore);
            gb_context_load_state_file(h.ctx, h.path.c_str());
        }
    }
    return 0;
}
