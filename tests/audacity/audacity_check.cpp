// The other half of the Audacity runs: the input files, and our own render of
// what Audacity must have made of them.
//     audacity_check signal OUT.wav RATE_HZ FRAMES
//         the varied test signal as a stereo 32-bit float WAV file
//     audacity_check compare IN.wav OUT.wav [IN.wav OUT.wav ...]
//         OUT, as Audacity wrote it, against the processing core's render of
//         IN, bit for bit; the pairs in the order Audacity applied them
// The render copies what Audacity does around the plug-in: all pairs on one
// thread, whose noise sequence runs on from one application to the next as
// it does on Audacity's; a fresh chain designed for IN's rate each time;
// flush-to-zero and denormals-are-zero set, as on Audacity's threads; and -0
// written as +0, as its export does.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__SSE2__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "audio_files.h"
#include "dsp_support.h"
#include "support.h"

namespace {

bool setFlushToZero()
{
#if defined(__SSE2__) || defined(__x86_64__)
    _mm_setcsr(_mm_getcsr() | 0x8040);  // FTZ and DAZ
    return true;
#elif defined(__aarch64__)
    std::uint64_t fpcr;
    __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
    __asm__ volatile("msr fpcr, %0" : : "r"(fpcr | (std::uint64_t(1) << 24)));  // FZ: both
    return true;
#else
    return false;
#endif
}

// The core's output for in, designed for designHz, on the calling thread.
test::Stereo render(const test::Stereo& in, float designHz)
{
    dsp::VoiceChain chain = test::freshChain(designHz);
    test::Stereo out(in.frames());
    const float* inputs[2] = {in.left.data(), in.right.data()};
    float* outputs[2] = {out.left.data(), out.right.data()};
    dsp::processVoiceChain(chain, inputs, outputs, std::int32_t(in.frames()));
    for (std::vector<float>* channel : {&out.left, &out.right})
        for (float& sample : *channel)
            if (sample == 0.0f) sample = 0.0f;  // -0 as +0
    return out;
}

// How many samples differ, and a line about the first of them.
std::size_t differences(const test::Stereo& got, const test::Stereo& want, std::string& first)
{
    std::size_t count = 0;
    for (int c = 0; c < 2; ++c) {
        const std::vector<float>& g = c ? got.right : got.left;
        const std::vector<float>& w = c ? want.right : want.left;
        for (std::size_t i = 0; i < g.size(); ++i) {
            if (test::bits(g[i]) == test::bits(w[i])) continue;
            if (count++ == 0) {
                char line[160];
                std::snprintf(line, sizeof line, "first at frame %zu, %s: %.9g (0x%08x), ours %.9g (0x%08x)",
                              i, c ? "right" : "left", double(g[i]), test::bits(g[i]), double(w[i]),
                              test::bits(w[i]));
                first = line;
            }
        }
    }
    return count;
}

int compare(int argc, char** argv)
{
    if (!setFlushToZero()) {
        std::printf("SKIP: no flush-to-zero setting written for this processor\n");
        return 77;
    }
    int failures = 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        const test::Audio in = test::readAudio(argv[i]);
        const test::Audio out = test::readAudio(argv[i + 1]);
        const std::string name = std::string(argv[i + 1]);
        if (in.channels != 2 || out.channels != 2 || out.frames() != in.frames() ||
            out.sampleRateHz != in.sampleRateHz) {
            std::printf("%s: %d channels, %zu frames at %d Hz; the input has %d, %zu at %d Hz\n",
                        name.c_str(), out.channels, out.frames(), out.sampleRateHz, in.channels,
                        in.frames(), in.sampleRateHz);
            ++failures;
            // the noise sequence still runs on by the input's frames
            render(test::toStereo(in), float(in.sampleRateHz));
            continue;
        }
        const test::Stereo input = test::toStereo(in), got = test::toStereo(out);
        std::string first;
        const test::Stereo want = render(input, float(in.sampleRateHz));
        const std::size_t count = differences(got, want, first);
        if (count == 0) {
            std::printf("%s: equals our render at %d Hz, bit for bit (%zu frames)\n", name.c_str(),
                        in.sampleRateHz, in.frames());
            continue;
        }
        ++failures;
        std::printf("%s: %zu samples differ from our render at %d Hz; %s\n", name.c_str(), count,
                    in.sampleRateHz, first.c_str());
        // The fault Audacity showed once: the 44100 Hz design kept at another
        // rate. Rendered for the message alone, on a thread of its own so that
        // this thread's noise sequence stays Audacity's.
        if (i == 2 && in.sampleRateHz != 44100) {
            std::string unused;
            test::Stereo old;
            test::onFreshThread([&] {
                setFlushToZero();
                old = render(input, 44100.0f);
            });
            if (differences(got, old, unused) == 0)
                std::printf("%s: it equals our render with the 44100 Hz design\n", name.c_str());
        }
    }
    return failures ? 1 : 0;
}

int signal(int argc, char** argv)
{
    if (argc != 5) return 2;
    const int rateHz = std::atoi(argv[3]);
    const std::size_t frames = std::size_t(std::atol(argv[4]));
    test::writeAudio(argv[2], test::fromStereo(test::variedSignal(frames, rateHz),
                                               SF_FORMAT_WAV | SF_FORMAT_FLOAT, rateHz));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "signal") return signal(argc, argv);
        if (mode == "compare" && argc >= 4 && argc % 2 == 0) return compare(argc, argv);
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: audacity_check signal OUT.wav RATE_HZ FRAMES\n"
                         "       audacity_check compare IN.wav OUT.wav [IN.wav OUT.wav ...]\n");
    return 2;
}
