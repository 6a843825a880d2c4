// The program's reading path, driven by libFuzzer: each input is a file
// held in memory, opened through libsndfile's virtual I/O as the program
// opens a file, read to its end in the program's chunks, checked against
// the length its header declares, and given the program's choice of output
// format for every container. The program's code is built with ASan, UBSan
// and coverage (libsndfile and its codecs are the system's, uninstrumented);
// beyond a crash or a sanitizer report, a failure is a read that gives more
// frames than asked or an exception that is not the program's one-line
// Failure. make_file_seeds.py writes the seeds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio_file.h"
#include "declared_length.h"
#include "failure.h"

namespace {

// More is never read: a header may declare billions of frames of silence.
constexpr sf_count_t kMaxFrames = 1 << 18;
constexpr sf_count_t kChunkFrames = 4096;

constexpr int kContainers[] = {SF_FORMAT_WAV, SF_FORMAT_WAVEX, SF_FORMAT_RF64, SF_FORMAT_W64,
                               SF_FORMAT_AIFF, SF_FORMAT_AU, SF_FORMAT_OGG, SF_FORMAT_FLAC};

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "files fuzz: %s\n", what);
    std::abort();
}

void readWhole(const std::uint8_t* data, std::size_t size)
{
    cli::AudioInput in(data, size, "fuzz.wav");
    const SF_INFO& info = in.info();
    if (info.channels < 1 || info.channels > 64) return;  // the program refuses these before reading
    std::vector<float> chunk(std::size_t(kChunkFrames) * std::size_t(info.channels));
    sf_count_t total = 0;
    while (total < kMaxFrames) {
        const sf_count_t n = in.read(chunk.data(), kChunkFrames);
        if (n < 0 || n > kChunkFrames) fail("a read gave more frames than it was asked for");
        if (n == 0) break;
        total += n;
    }
    (void)in.shortfall(total);
    for (int container : kContainers) {
        for (bool wantFloat : {false, true}) {
            try {
                cli::chooseOutputFormat(container, info.format, wantFloat, info.channels, info.samplerate);
            } catch (const cli::Failure&) {
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The header parser alone, as every container, whatever libsndfile makes
    // of the bytes.
    for (int container : kContainers) (void)cli::declaredLength(data, size, data, size, std::int64_t(size), container);
    try {
        readWhole(data, size);
    } catch (const cli::Failure&) {
        // A file the program refuses, with its one line.
    }
    return 0;
}
