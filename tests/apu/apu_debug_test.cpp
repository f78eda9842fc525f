// The process-wide debug capture and trace files, run in a scratch directory.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apu_fixture.h"

namespace {

// Gives each test its own working directory, because the capture and trace files are looked up by
// relative name. The debug settings belong to the process and not to the fixture, so they have to
// be undone after each test.
class ApuDebug : public ApuFixture {
protected:
    void SetUp() override {
        // The process id and test name keep test processes that run side by side out of each
        // other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("apu_debug_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        old_dir_ = std::filesystem::current_path();
        // Entered before the base set-up, so that a file opened from there on lands in the scratch
        // directory.
        std::filesystem::current_path(dir_);
        ApuFixture::SetUp();
    }
    void TearDown() override {
        // Left on, these would carry over into the next test of the process; 0 seconds selects the
        // default limit again.
        gb_audio_set_debug(false);
        gb_audio_set_debug_trace(false);
        gb_audio_set_debug_capture_seconds(0);
        ApuFixture::TearDown();
        // The working directory is restored first, so the process is not standing in the directory
        // being removed.
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(dir_);
    }
    // Returns the whole file, or an empty string when it cannot be opened, so a check that some
    // text is absent needs another one that the file has content.
    static std::string slurp(const char* name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::filesystem::path dir_, old_dir_;
};

TEST_F(ApuDebug, CaptureOfTwoSecondsWritesExactlyThatManyFrames) {
    gb_audio_set_debug_capture_seconds(2);
    testing::internal::CaptureStdout();
    gb_audio_set_debug(true);
    start_square2(0x700);
    // One second more than the limit: the file must stop at 2 x 44,100 = 88,200 frames of four
    // bytes, 352,800 bytes in all.
    run(3ull * 4194304);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[AUDIO] Debug audio capture enabled\n"), std::string::npos);
    EXPECT_NE(out.find("[AUDIO] Debug capture complete. Wrote 88200 samples to debug_audio.raw\n"), std::string::npos);
    std::string raw = slurp("debug_audio.raw");
    ASSERT_EQ(raw.size(), 88200u * 4);
    // The file holds the produced samples, little-endian left then right.
    for (size_t i : {size_t{0}, size_t{1000}, size_t{88199}}) {
        // Copied in the host's byte order, so the comparison expects a little-endian host. Index
        // 88199 is the last frame captured.
        int16_t left, right;
        std::memcpy(&left, raw.data() + 4 * i, 2);
        std::memcpy(&right, raw.data() + 4 * i + 2, 2);
        EXPECT_EQ(left, samples[i].left) << i;
        EXPECT_EQ(right, samples[i].right) << i;
    }
}

TEST_F(ApuDebug, CaptureLimitDefaultsToTenSeconds) {
    gb_audio_set_debug_capture_seconds(0);
    testing::internal::CaptureStdout();
    gb_audio_set_debug(true);
    // Eleven seconds run past the default limit, which gives 10 x 44,100 = 441,000 frames.
    run(11ull * 4194304);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Wrote 441000 samples"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size("debug_audio.raw"), 441000u * 4);
}

TEST_F(ApuDebug, ResetRestartsTheCaptureFile) {
    gb_audio_set_debug_capture_seconds(1);
    testing::internal::CaptureStdout();
    gb_audio_set_debug(true);
    run(4194304 / 2);  // half the limit, still buffered or partly written
    gb_audio_reset(apu());
    EXPECT_EQ(std::filesystem::file_size("debug_audio.raw"), 22050u * 4);  // flushed and closed
    run(4194304 / 4);
    gb_audio_reset(apu());
    // A quarter of a second is 11,025 frames; appending to the earlier 22,050 would have given
    // 33,075.
    EXPECT_EQ(std::filesystem::file_size("debug_audio.raw"), 11025u * 4);  // a new file from the reset
    testing::internal::GetCapturedStdout();
}

TEST_F(ApuDebug, TraceLogsWritesStatesAndSeconds) {
    testing::internal::CaptureStdout();
    gb_audio_set_debug_trace(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[AUDIO] Debug audio trace enabled\n");
    gb_audio_reset(apu());
    start_square2(0x700);
    // The extra 1,000 cycles, about ten samples, carry the run past the end of the first second so
    // that its summary is due.
    run(4194304 + 1000);
    std::string log = slurp("debug_audio_trace.log");
    // Searching backwards from position 0 can match only at the start, so this requires the log to
    // begin with the reset state.
    EXPECT_EQ(log.rfind("[STATE] cyc=0 reason=reset nr50=77 nr51=F3 nr52=F1"
                        " | ch1 en=0 len=0 vol=0 duty=2 freq=1792 pos=0 | ch2 en=0 len=0 vol=0 duty=0 freq=1792 pos=0"
                        " | ch3 en=0 len=0 level=0 freq=1792 pos=0 | ch4 en=0 len=0 vol=0 poly=00 lfsr=0000\n",
                        0),
              0u)
        << log.substr(0, 300);
    EXPECT_NE(log.find("[WRITE] cyc=0 addr=FF16 NR21 <= 80\n"), std::string::npos);
    EXPECT_NE(log.find("[WRITE] cyc=0 addr=FF19 NR24 <= 87\n"), std::string::npos);
    EXPECT_NE(log.find("reason=trigger-ch2"), std::string::npos);
    // Volume 15 gives 15 x 8 x 64 = 7680 on both sides, and one sample lasts 1/44,100 s, or about
    // 0.02 ms.
    EXPECT_NE(log.find("[FIRST-NONZERO] sample=1 time_ms=0.02 cyc=0 left=7680 right=7680 ch=[0,15,0,0]\n"),
              std::string::npos);
    EXPECT_NE(log.find("reason=first-nonzero"), std::string::npos);
    EXPECT_NE(log.find("[SECOND 1] cyc=0 nonzero=44100/44100 peak="), std::string::npos);
    EXPECT_NE(log.find("reason=second-summary"), std::string::npos);
    // A reset truncates the file.
    gb_audio_reset(apu());
    // Checked before the absence of writes below, which an empty or missing log would also
    // satisfy.
    EXPECT_EQ(slurp("debug_audio_trace.log").rfind("[STATE] cyc=0 reason=reset ", 0), 0u);
    EXPECT_EQ(slurp("debug_audio_trace.log").find("[WRITE]"), std::string::npos);
}

TEST_F(ApuDebug, PlantedLinkIsNotFollowed) {
    std::ofstream("target.bin") << "keep";
    std::filesystem::create_symlink("target.bin", "debug_audio.raw");
    gb_audio_set_debug_capture_seconds(1);
    testing::internal::CaptureStdout();
    gb_audio_set_debug(true);
    run(4194304 / 10);
    testing::internal::GetCapturedStdout();
    gb_audio_set_debug(false);
    // Output sent through the link would have replaced or extended these four bytes.
    EXPECT_EQ(slurp("target.bin"), "keep");
}

}  // namespace
