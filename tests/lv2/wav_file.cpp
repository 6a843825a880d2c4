/*
 * Copies between the separate left and right channels of a Stereo and libsndfile's interleaved
 * frames, writing 32-bit float WAV in one direction and reading back a two-channel file in the
 * other.
 */
#include "wav_file.h"

#include <sndfile.h>

#include <vector>

namespace test {

bool writeFloatWav(const std::string& path, const Stereo& samples, int sampleRateHz)
{
    SF_INFO info{};
    info.samplerate = sampleRateHz;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    std::vector<float> interleaved(2 * samples.frames());
    for (std::size_t i = 0; i < samples.frames(); ++i) {
        interleaved[2 * i] = samples.left[i];
        interleaved[2 * i + 1] = samples.right[i];
    }
    const sf_count_t frames = sf_count_t(samples.frames());
    const bool written = sf_writef_float(file, interleaved.data(), frames) == frames;
    // The file is closed first, whether or not the write was complete, and a failed close counts
    // as failure too.
    return sf_close(file) == 0 && written;
}

std::optional<WavFile> readStereoWav(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return std::nullopt;
    WavFile wav;
    wav.sampleRateHz = info.samplerate;
    wav.format = info.format;
    wav.channels = info.channels;
    // The buffer below holds two floats per frame, so a file with another channel count is not
    // read: it is closed and yields nothing.
    bool read = info.channels == 2;
    if (read) {
        std::vector<float> interleaved(2 * std::size_t(info.frames));
        read = sf_readf_float(file, interleaved.data(), info.frames) == info.frames;
        wav.samples = Stereo(std::size_t(info.frames));
        for (std::size_t i = 0; i < wav.samples.frames(); ++i) {
            wav.samples.left[i] = interleaved[2 * i];
            wav.samples.right[i] = interleaved[2 * i + 1];
        }
    }
    sf_close(file);
    if (!read) return std::nullopt;
    return wav;
}

}  // namespace test
