// Audio clips through OpenAL Soft's wave writer, whose file holds what the
// output played: a tone is heard at its pitch, the volume scales it, and the
// clip operations keep clips apart and follow playback in real time.
#include "audio_test_support.h"
#include "engine/audio/audio_clip.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// What listen measured on the first channel: peak is the largest absolute sample, and frequency is
// estimated over the span above the loudness threshold.
struct Heard {
    double peak = 0.0;
    double frequency = 0.0;  // from the zero crossings of the loud part
};

// The first channel of what the output wrote; read once the output is closed.
Heard listen(const std::string& waveFile) {
    SF_INFO info{};
    SNDFILE* file = sf_open(waveFile.c_str(), SFM_READ, &info);
    // An unreadable output file gives a peak and frequency of 0, so loudness expectations fail
    // instead of the test crashing.
    if (file == nullptr) return Heard();
    std::vector<double> frames(static_cast<size_t>(info.frames) * info.channels);
    sf_readf_double(file, frames.data(), info.frames);
    sf_close(file);

    Heard heard;
    size_t first = 0;
    size_t last = 0;
    for (size_t i = 0; i < static_cast<size_t>(info.frames); ++i) {
        const double sample = std::fabs(frames[i * info.channels]);
        if (sample > heard.peak) heard.peak = sample;
        // first and last bound the samples louder than 0.01, which excludes the silence around the
        // tone from the frequency estimate.
        if (sample > 0.01) {
            if (first == 0) first = i;
            last = i;
        }
    }
    int crossings = 0;
    for (size_t i = first + 1; i <= last; ++i) {
        if ((frames[(i - 1) * info.channels] < 0.0) != (frames[i * info.channels] < 0.0)) ++crossings;
    }
    // A sine crosses zero twice per cycle. For example, 0.25 s of a 440 Hz tone at 44100 Hz has
    // about 220 crossings over about 11025 frames: 220 / 2 / 0.25 = 440 Hz.
    if (last > first) heard.frequency = crossings / 2.0 / ((last - first) / static_cast<double>(info.samplerate));
    return heard;
}

bool waitUntilSilent(AudioClip& clip) {
    // Polls every 10 ms at most 300 times, which is the 3 s limit named in the failure message.
    for (int i = 0; i < 300 && clip.isPlaying(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !clip.isPlaying();
}

class AudioClipTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The output is chosen before any clip exists, as the support header requires. The tone is
        // 0.3 s of 440 Hz at amplitude 0.25.
        waveFile = testsupport::useWaveAudioOutput();
        testsupport::writeTone(tone, 0.3, 440.0, 0.25);
    }

    // Plays the whole tone once at that volume and returns what was heard.
    Heard playTone(int32_t volume) {
        {
            // The inner scope destroys the clip before listen reads the wave file.
            AudioClip clip(tone);
            clip.setVolume(volume);
            clip.play();
            EXPECT_TRUE(clip.isPlaying());
            EXPECT_TRUE(waitUntilSilent(clip)) << "still playing after 3 s";
        }
        return listen(waveFile);
    }

    testsupport::TempFolder folder{"korva-clip"};
    std::string tone = folder.file("tone.wav");
    std::string waveFile;
};

TEST_F(AudioClipTest, ToneIsHeardAtItsPitchAndVolumeScalesIt) {
    // Volume 1 is the reference for the other cases: 0 must be near silent, 2 must double the peak
    // within 10%, and -1 must sound like 1.
    const Heard normal = playTone(1);
    EXPECT_GT(normal.peak, 0.1);
    EXPECT_NEAR(normal.frequency, 440.0, 10.0);

    EXPECT_LT(playTone(0).peak, 0.001);
    EXPECT_NEAR(playTone(2).peak, 2.0 * normal.peak, 0.1 * normal.peak);
    EXPECT_NEAR(playTone(-1).peak, normal.peak, 0.1 * normal.peak);
}

TEST_F(AudioClipTest, PlayingEndsWithTheFileAndRestartKeepsAStoppedClipStopped) {
    AudioClip clip(tone);
    EXPECT_EQ(clip.result, AUDIO_SUCCESS);
    // Restarting a clip that never played leaves it stopped.
    clip.restart();
    EXPECT_FALSE(clip.isPlaying()) << "never started";

    clip.play();
    EXPECT_TRUE(clip.isPlaying());
    clip.restart();
    EXPECT_TRUE(clip.isPlaying()) << "a playing clip goes on from the start";
    clip.stop();
    clip.restart();
    EXPECT_FALSE(clip.isPlaying()) << "stopped";

    clip.play();
    EXPECT_TRUE(waitUntilSilent(clip));
    clip.restart();
    EXPECT_FALSE(clip.isPlaying()) << "played to the end";
    clip.play();
    EXPECT_TRUE(clip.isPlaying()) << "plays again after the end";
}

TEST_F(AudioClipTest, TwoClipsOfOneFileAreIndependent) {
    AudioClip first(tone);
    AudioClip second(tone);
    first.play();
    second.play();
    first.stop();
    EXPECT_FALSE(first.isPlaying());
    EXPECT_TRUE(second.isPlaying());
}

TEST_F(AudioClipTest, FailedSetUpWritesItsResultAndThenDoesNothing) {
    const std::string notSound = folder.write("notes.txt", "not a sound file");
    const std::string fifo = folder.file("pipe.wav");
    // A FIFO is not a regular file, and opening it for reading with no writer would block.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testsupport::FailIfStuck guard;
    const struct {
        const char* what;
        std::string path;
    } cases[] = {{"missing file", folder.file("missing.wav")}, {"not a sound", notSound}, {"FIFO", fifo}};
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        auto source = std::make_unique<AudioSource>(c.path);
        // Each failed construction must print the numeric AUDIO_FILE_UNREADABLE code followed by a
        // newline.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::to_string(AUDIO_FILE_UNREADABLE) + "\n") << c.what;
        AudioClip& clip = *source->clip;
        // Every clip operation after a failed setup must be a no-op that leaves the clip silent,
        // and the source keeps the path it was given.
        clip.play();
        clip.setVolume(2);
        clip.restart();
        EXPECT_FALSE(clip.isPlaying()) << c.what;
        clip.stop();
        EXPECT_EQ(source->path, c.path);
    }
}

}  // namespace
