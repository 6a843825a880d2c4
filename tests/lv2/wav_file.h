// Stereo 32-bit float WAV files through libsndfile, as lv2apply reads and
// writes them.
#pragma once

#include <optional>
#include <string>

#include "support.h"

namespace test {

struct WavFile {
    Stereo samples;
    int sampleRateHz = 0;
    int format = 0;  // libsndfile's format code
    int channels = 0;
};

bool writeFloatWav(const std::string& path, const Stereo& samples, int sampleRateHz);

// Any WAV with two channels; nothing when the file cannot be read as one.
std::optional<WavFile> readStereoWav(const std::string& path);

}  // namespace test
