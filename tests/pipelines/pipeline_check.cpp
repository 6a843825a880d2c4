// The other half of the pipeline tests (ffmpeg, GStreamer, PipeWire): the
// input file, and how a host's output compares with our render.
//     pipeline_check signal OUT.wav RATE_HZ SECONDS [SILENT_SECONDS]
//         a stereo 32-bit float WAV file, after SILENT_SECONDS of silence
//         if given: white noise on every other frame
//         and exact zeros between for the first two seconds, where a noise
//         draw decides a quantiser step a few times a second, so that a
//         render with another noise sequence shows within a second; then
//         the tests' varied signal
//     pipeline_check compare GOT.wav WANT.wav
//         every sample the same bits, at the same rate, channels and length
//     pipeline_check recording GOT.wav WANT.wav QUANTUM
//         GOT recorded live from a host that played the whole quanta of the
//         file WANT was rendered from: the two aligned at their first frame
//         that is not silent, the delivered quanta the same bits
//     pipeline_check latency GOT.wav
//         GOT recorded live in four channels, the effect's output in the
//         first two and its input in the other two: how much later the
//         output's first sound comes than the input's (the effect answers
//         a sound in the same frame)
// Exits 0 when they are the same (or the latency could be told), 1
// otherwise, saying how close they are.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio_files.h"
#include "support.h"

namespace {

int writeSignal(const std::string& path, int rateHz, double seconds, double silentSeconds)
{
    const std::size_t frames = std::size_t(seconds * rateHz), silent = std::size_t(silentSeconds * rateHz);
    const test::Stereo sound = test::revealingSignal(frames, std::size_t(2 * rateHz), rateHz);
    test::Stereo s(silent + frames);
    std::copy(sound.left.begin(), sound.left.end(), s.left.begin() + long(silent));
    std::copy(sound.right.begin(), sound.right.end(), s.right.begin() + long(silent));
    test::writeAudio(path, test::fromStereo(s, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rateHz));
    return 0;
}

// The first frame in which one of the channels [first, first + count) is
// not silent, or a.frames().
std::size_t firstSound(const test::Audio& a, int first = 0, int count = 0)
{
    const std::size_t c = std::size_t(a.channels);
    for (std::size_t frame = 0; frame < a.frames(); ++frame)
        for (int k = first; k < (count ? first + count : a.channels); ++k)
            if (a.samples[frame * c + std::size_t(k)] != 0.0f) return frame;
    return a.frames();
}

// Frames [gotFrom, gotFrom + frames) of got against [wantFrom, ...) of want.
bool same(const test::Audio& got, std::size_t gotFrom, const test::Audio& want, std::size_t wantFrom,
          std::size_t frames, const std::string& name)
{
    const std::size_t c = std::size_t(want.channels), n = frames * c;
    std::size_t equal = 0, first = n;
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float g = got.samples[gotFrom * c + i], w = want.samples[wantFrom * c + i];
        if (test::bits(g) == test::bits(w)) {
            ++equal;
            continue;
        }
        first = std::min(first, i);
        largest = std::max(largest, std::abs(double(g) - double(w)));
    }
    if (equal == n) {
        std::printf("%s: equals our render bit for bit (%zu frames)\n", name.c_str(), frames);
        return true;
    }
    const std::size_t f = first / c;
    std::printf("%s: %.3f %% of %zu samples identical, the largest difference %.3g; the first at frame %zu: %.9g, "
                "ours %.9g\n",
                name.c_str(), n ? 100.0 * double(equal) / double(n) : 0.0, n, largest, f,
                double(got.samples[gotFrom * c + first]), double(want.samples[wantFrom * c + first]));
    return false;
}

bool sameShape(const test::Audio& got, const test::Audio& want, const std::string& name)
{
    if ((got.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT) {
        std::printf("%s: not 32-bit float samples\n", name.c_str());
        return false;
    }
    if (got.channels == want.channels && got.sampleRateHz == want.sampleRateHz) return true;
    std::printf("%s: %d channels at %d Hz; ours %d at %d Hz\n", name.c_str(), got.channels, got.sampleRateHz,
                want.channels, want.sampleRateHz);
    return false;
}

int compare(const std::string& gotPath, const std::string& wantPath)
{
    const test::Audio got = test::readAudio(gotPath), want = test::readAudio(wantPath);
    if (!sameShape(got, want, gotPath)) return 1;
    if (got.frames() != want.frames()) {
        std::printf("%s: %zu frames; ours %zu\n", gotPath.c_str(), got.frames(), want.frames());
        return 1;
    }
    return same(got, 0, want, 0, want.frames(), gotPath) ? 0 : 1;
}

int recording(const std::string& gotPath, const std::string& wantPath, std::size_t quantumFrames)
{
    const test::Audio got = test::readAudio(gotPath), want = test::readAudio(wantPath);
    if (!sameShape(got, want, gotPath)) return 1;
    const std::size_t gotFrom = firstSound(got), wantFrom = firstSound(want);
    const std::size_t delivered = want.frames() / quantumFrames * quantumFrames;
    if (wantFrom >= delivered) {
        std::printf("%s: our render is silent in the quanta a host delivers\n", wantPath.c_str());
        return 1;
    }
    const std::size_t frames = delivered - wantFrom;
    if (gotFrom >= got.frames() || got.frames() - gotFrom < frames) {
        std::printf("%s: %zu frames from the first that is not silent (at %zu); the delivered quanta hold %zu\n",
                    gotPath.c_str(), gotFrom < got.frames() ? got.frames() - gotFrom : 0, gotFrom, frames);
        return 1;
    }
    return same(got, gotFrom, want, wantFrom, frames, gotPath) ? 0 : 1;
}

int latency(const std::string& gotPath)
{
    const test::Audio got = test::readAudio(gotPath);
    if (got.channels != 4) {
        std::printf("%s: %d channels, not 4\n", gotPath.c_str(), got.channels);
        return 1;
    }
    const std::size_t out = firstSound(got, 0, 2), in = firstSound(got, 2, 2);
    if (out == got.frames() || in == got.frames() || out < in) {
        std::printf("%s: no latency to tell: the first sound at frame %zu out, %zu in\n", gotPath.c_str(), out, in);
        return 1;
    }
    std::printf("latency: %zu frames (%.1f ms at %d Hz)\n", out - in, 1000.0 * double(out - in) / got.sampleRateHz,
                got.sampleRateHz);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "signal" && (argc == 5 || argc == 6))
            return writeSignal(argv[2], std::atoi(argv[3]), std::atof(argv[4]), argc == 6 ? std::atof(argv[5]) : 0.0);
        if (mode == "compare" && argc == 4) return compare(argv[2], argv[3]);
        if (mode == "latency" && argc == 3) return latency(argv[2]);
        if (mode == "recording" && argc == 5 && std::atol(argv[4]) > 0)
            return recording(argv[2], argv[3], std::size_t(std::atol(argv[4])));
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: pipeline_check signal OUT.wav RATE_HZ SECONDS [SILENT_SECONDS]\n"
                         "       pipeline_check compare GOT.wav WANT.wav\n"
                         "       pipeline_check recording GOT.wav WANT.wav QUANTUM\n"
                         "       pipeline_check latency GOT.wav\n");
    return 2;
}
