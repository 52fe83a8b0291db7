// Sound in tests: the output of a test process made explicit, whatever the
// machine has (OpenAL Soft's null output, which mixes in real time and writes
// nothing, or its wave writer into a file of the process's own), and tone
// files to play. Choose the output before the first clip is made; it holds
// for the whole process.
//   useNullAudioOutput()     clips play into nothing
//   useWaveAudioOutput()     clips play into the returned WAV file, which an
//                            output rewrites each time it opens
//   writeTone(path, ...)     a mono 16-bit WAV file of a sine tone
#pragma once

#include "test_support.h"

#include <sndfile.h>
#include <stdlib.h>

#include <cmath>
#include <string>
#include <vector>

namespace testsupport {

inline void useNullAudioOutput() {
    setenv("ALSOFT_DRIVERS", "null", 1);
}

inline const std::string& useWaveAudioOutput() {
    static TempFolder folder("korva-audio");
    static const std::string waveFile = [] {
        const std::string wave = folder.file("output.wav");
        const std::string config = folder.write("alsoft.conf", "drivers = wave\n[wave]\nfile = " + wave + "\n");
        setenv("ALSOFT_CONF", config.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
        return wave;
    }();
    return waveFile;
}

inline void writeTone(const std::string& path, double seconds, double frequency, double amplitude) {
    const int rate = 44100;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::vector<double> samples(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = amplitude * std::sin(2.0 * M_PI * frequency * i / rate);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_write_double(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

}  // namespace testsupport
