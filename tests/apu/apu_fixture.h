// A context holding only a sound unit, fed the way the time base feeds it, with every produced sample kept.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "apu/apu.h"
#include "apu/apu_internal.h"
#include "gb_types.h"

struct StereoSample {
    int16_t left;
    int16_t right;
};

class ApuFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = std::make_unique<GBContext>();
        ctx_->audio = gb_audio_create();
        ASSERT_NE(ctx_->audio, nullptr);
        gb_audio_reset(ctx_->audio);
        ctx_->callbacks.audio_sample = &ApuFixture::collect;
        current_ = this;
    }
    void TearDown() override {
        gb_audio_destroy(ctx_->audio);
        ctx_->audio = nullptr;
        current_ = nullptr;
    }
    // A fresh unit for the next case of a table.
    void restart() {
        TearDown();
        samples.clear();
        div_ = 0;
        remainder_ = 0;
        SetUp();
    }

    GBAudioState* apu() { return ctx_->audio; }
    GBContext* ctx() { return ctx_.get(); }
    void write(uint16_t address, uint8_t value) { gb_audio_write(ctx(), address, value); }
    uint8_t read(uint16_t address) { return gb_audio_read(ctx(), address); }

    // Feeds `cpu_cycles` in segments that end where the next sample falls due, as the time base does, and
    // keeps the divider and the double-speed remainder running across calls.
    void run(uint64_t cpu_cycles, bool double_speed = false) {
        while (cpu_cycles > 0) {
            uint32_t until = gb_audio_cycles_until_sample(apu());
            uint64_t span = until == 0xFFFFFFFFu ? 4096 : uint64_t{until} * (double_speed ? 2 : 1);
            span = std::min(span, cpu_cycles);
            feed(static_cast<uint32_t>(span), double_speed);
            cpu_cycles -= span;
        }
    }
    // One segment as given, starting at the current divider.
    void feed(uint32_t cpu_cycles, bool double_speed = false) {
        gb_audio_step_timed(ctx(), div_, cpu_cycles, double_speed ? 1 : 0, remainder_);
        div_ = static_cast<uint16_t>(div_ + cpu_cycles);
        remainder_ = double_speed ? static_cast<uint8_t>((remainder_ + cpu_cycles) & 1) : 0;
    }
    // Sets up channel 2 as a 50 % square wave of volume 15 at the given 11-bit frequency and triggers it.
    void start_square2(uint16_t frequency, uint8_t nr22 = 0xF0) {
        write(0xFF16, 0x80);
        write(0xFF17, nr22);
        write(0xFF18, static_cast<uint8_t>(frequency & 0xFF));
        write(0xFF19, static_cast<uint8_t>(0x80 | (frequency >> 8)));
    }

    std::vector<StereoSample> samples;
    uint16_t div_ = 0;
    uint8_t remainder_ = 0;

private:
    static void collect(GBContext*, int16_t left, int16_t right) { current_->samples.push_back({left, right}); }
    static inline ApuFixture* current_ = nullptr;
    std::unique_ptr<GBContext> ctx_;
};

// Number of sign changes of one side over samples [begin, end).
inline int count_sign_changes(const std::vector<StereoSample>& s, size_t begin, size_t end, bool left = true) {
    int changes = 0;
    for (size_t i = begin + 1; i < end && i < s.size(); ++i) {
        int a = left ? s[i - 1].left : s[i - 1].right;
        int b = left ? s[i].left : s[i].right;
        if ((a < 0) != (b < 0)) ++changes;
    }
    return changes;
}

inline int peak_abs(const std::vector<StereoSample>& s, size_t begin, size_t end, bool left = true) {
    int peak = 0;
    for (size_t i = begin; i < end && i < s.size(); ++i) peak = std::max(peak, std::abs(left ? s[i].left : s[i].right));
    return peak;
}

// Index of the last sample whose step from its predecessor exceeds `threshold` (an edge of a channel's
// output), or -1.
inline long last_edge(const std::vector<StereoSample>& s, int threshold, bool left = true) {
    long last = -1;
    for (size_t i = 1; i < s.size(); ++i) {
        int a = left ? s[i - 1].left : s[i - 1].right;
        int b = left ? s[i].left : s[i].right;
        if (std::abs(b - a) > threshold) last = static_cast<long>(i);
    }
    return last;
}

// Sample index (0-based) of the first sample produced at or after `cycles` unit cycles from phase 0.
inline size_t sample_at_cycle(uint64_t cycles) { return static_cast<size_t>(cycles * 44100 / 0x400000); }
