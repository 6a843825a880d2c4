// Making and reading the audio files the tests work on, through libsndfile.
#pragma once

#include <sndfile.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support.h"

namespace test {

// Holds one whole file in memory. The default format 0 is not one libsndfile can write, so format
// and channels must be set before writeAudio.
struct Audio {
    int sampleRateHz = 44100;
    int format = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
    // Zero channels gives zero frames instead of a division by zero; a trailing incomplete frame
    // is not counted.
    std::size_t frames() const { return channels ? samples.size() / std::size_t(channels) : 0; }
};

inline void writeAudio(const std::string& path, const Audio& audio)
{
    SF_INFO info{};
    info.samplerate = audio.sampleRateHz;
    info.channels = audio.channels;
    info.format = audio.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // No handle exists after a failed open, so the error text is asked for with a null one.
    if (!file) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    // Integer files get exactly the steps the samples hold (no rescaling).
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    std::vector<float> scaled = audio.samples;
    const int sub = audio.format & SF_FORMAT_SUBMASK;
    // A 16-bit sample of 0.5 becomes step 16384, where the library's own scaling by 32767 would
    // give 16383.5. A sample of 1.0 would become 32768, one past the largest step.
    const double scale = sub == SF_FORMAT_PCM_16 ? 32768.0 : sub == SF_FORMAT_PCM_24 ? 8388608.0 : 1.0;
    if (scale == 1.0) sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    else
        for (float& s : scaled) s = float(double(s) * scale);
    // The count is in frames, not floats: 300 stereo frames take 600 values.
    sf_writef_float(file, scaled.data(), sf_count_t(audio.frames()));
    sf_close(file);
}

inline Audio readAudio(const std::string& path)
{
    // libsndfile expects format to be zero when it opens a file for reading, unless the file is
    // raw.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    Audio audio;
    audio.sampleRateHz = info.samplerate;
    audio.format = info.format;
    audio.channels = info.channels;
    audio.samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
    // Normalisation stays on, so 16-bit step 16384 reads back as 0.5, matching writeAudio.
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

// The raw integer steps of an integer file, scaled to the top of 32 bits.
inline std::vector<int> readSteps(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    std::vector<int> steps(std::size_t(info.frames) * std::size_t(info.channels));
    // A 16-bit step of 1 arrives as 65536, a 24-bit one as 256.
    sf_readf_int(file, steps.data(), info.frames);
    sf_close(file);
    return steps;
}

inline Audio fromStereo(const Stereo& s, int format, int rateHz)
{
    Audio a;
    a.sampleRateHz = rateHz;
    a.format = format;
    a.channels = 2;
    for (std::size_t i = 0; i < s.frames(); ++i) {
        a.samples.push_back(s.left[i]);
        a.samples.push_back(s.right[i]);
    }
    return a;
}

// A two-channel file's samples, split into channels.
inline Stereo toStereo(const Audio& a)
{
    // Any channel count but two gives an empty result, not an error.
    Stereo s(a.channels == 2 ? a.frames() : 0);
    for (std::size_t i = 0; i < s.frames(); ++i) {
        s.left[i] = a.samples[2 * i];
        s.right[i] = a.samples[2 * i + 1];
    }
    return s;
}

}  // namespace test
