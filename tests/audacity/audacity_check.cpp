// The other half of the Audacity runs: the input files, and the comparison of
// what Audacity made of them with our render.
//     audacity_check signal OUT.wav RATE_HZ FRAMES
//         a stereo 32-bit float WAV file: the revealing test signal for
//         three quarters of it, where a wrong noise sequence shows, then the
//         varied one
//     audacity_check compare GOT.wav WANT.wav
//         GOT, as Audacity wrote it, against WANT, `wirevoice render`'s
//         output for the same input, bit for bit once WANT's -0 is written
//         as +0, as Audacity's export does
// The render copies the rest of what Audacity does around the plug-in
// (audacity_test.sh): flush-to-zero and denormals-are-zero set, as on
// Audacity's threads (--ftz); and every application in one session on one
// thread, whose noise sequence runs on from one to the next: the frames of
// the files applied before as silence first (--preroll).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio_files.h"
#include "support.h"

namespace {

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

int compare(const std::string& gotPath, const std::string& wantPath)
{
    const test::Audio out = test::readAudio(gotPath), ours = test::readAudio(wantPath);
    if (out.channels != 2 || out.frames() != ours.frames() || out.sampleRateHz != ours.sampleRateHz) {
        std::printf("%s: %d channels, %zu frames at %d Hz; our render has %d, %zu at %d Hz\n", gotPath.c_str(),
                    out.channels, out.frames(), out.sampleRateHz, ours.channels, ours.frames(), ours.sampleRateHz);
        return 1;
    }
    test::Stereo want = test::toStereo(ours);
    for (std::vector<float>* channel : {&want.left, &want.right})
        for (float& sample : *channel)
            if (sample == 0.0f) sample = 0.0f;  // -0 as +0
    std::string first;
    const std::size_t count = differences(test::toStereo(out), want, first);
    if (count == 0) {
        std::printf("%s: equals our render at %d Hz, bit for bit (%zu frames)\n", gotPath.c_str(), out.sampleRateHz,
                    out.frames());
        return 0;
    }
    std::printf("%s: %zu samples differ from our render at %d Hz; %s\n", gotPath.c_str(), count, out.sampleRateHz,
                first.c_str());
    return 1;
}

int signal(int argc, char** argv)
{
    if (argc != 5) return 2;
    const int rateHz = std::atoi(argv[3]);
    const std::size_t frames = std::size_t(std::atol(argv[4]));
    test::writeAudio(argv[2], test::fromStereo(test::revealingSignal(frames, frames * 3 / 4, rateHz),
                                               SF_FORMAT_WAV | SF_FORMAT_FLOAT, rateHz));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "signal") return signal(argc, argv);
        if (mode == "compare" && argc == 4) return compare(argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: audacity_check signal OUT.wav RATE_HZ FRAMES\n"
                         "       audacity_check compare GOT.wav WANT.wav\n");
    return 2;
}
