// Every input the program reads against every output format it knows: each
// pair renders with the sample type a user expects, or fails with one clear
// line and leaves nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "audio_file.h"
#include "cli_support.h"

using test::Audio;
using test::RunResult;
using test::ScratchFolder;
using test::wirevoice;
namespace fs = std::filesystem;

namespace {

// The name goes into the test's own name, so it has to be letters and digits only. The file's
// extension and the format have to agree, since the test asserts that the file it wrote reads back
// with exactly this format.
struct InputKind {
    const char* name;
    const char* file;
    int format;
};

const InputKind kInputs[] = {
    {"Wav16", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"Wav24", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
    {"WavFloat", "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {"Flac", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"Aiff", "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {"OggVorbis", "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"Mp3", "in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
};

// Formats that must take every input (at 48000 Hz, which Opus needs); the
// program's other formats may refuse some, but only cleanly.
const char* const kMustWrite[] = {"wav", "aiff", "flac", "ogg", "opus", "mp3", "au", "caf", "w64", "rf64"};
const char* const kMayRefuse[] = {"raw", "voc", "sf", "nist", "paf", "svx", "avr", "htk",
                                  "sds", "xi", "pvf", "wve", "mpc", "sd2", "mat4", "mat5"};

constexpr int kRateHz = 48000;

bool isLossy(int subtype)
{
    return subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS || subtype == SF_FORMAT_MPEG_LAYER_III;
}

// The sample type each of the must-write formats gets for this input.
int expectedSubtype(const std::string& extension, int inputFormat)
{
    const int in = inputFormat & SF_FORMAT_SUBMASK;
    // These three extensions each stand for one codec, so they decide before the input is looked
    // at: a 24-bit WAV into ogg still gives Vorbis.
    if (extension == "ogg") return SF_FORMAT_VORBIS;
    if (extension == "opus") return SF_FORMAT_OPUS;
    if (extension == "mp3") return SF_FORMAT_MPEG_LAYER_III;
    if (in == SF_FORMAT_PCM_24) return SF_FORMAT_PCM_24;
    // FLAC stores integers only, so float input gets the deepest type tested here, 24 bits, while
    // the other formats keep float.
    if (in == SF_FORMAT_FLOAT) return extension == "flac" ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
    return SF_FORMAT_PCM_16;  // 16-bit stays; compressed becomes 16-bit
}

// Makes 9600 frames, a fifth of a second at 48000 Hz. The samples are interleaved, with 440 Hz in
// the first channel and 740 Hz in the second, so the two channels differ.
Audio speechBandTones(int channels, int format)
{
    Audio a;
    a.sampleRateHz = kRateHz;
    a.channels = channels;
    a.format = format;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 9600; ++i)
        for (int c = 0; c < channels; ++c)
            a.samples.push_back(float(0.4 * std::sin(2 * pi * (440 + 300 * c) * i / kRateHz)));
    return a;
}

// A newline at the end adds no empty last element, so a message of one line gives a size of
// exactly 1, and no output gives 0.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of
// InputKind. Without it a failure would print the struct's raw bytes.
void PrintTo(const InputKind& kind, std::ostream* os) { *os << kind.name; }

class EveryOutputFormat : public ::testing::TestWithParam<std::tuple<InputKind, int>> {};

}  // namespace

TEST_P(EveryOutputFormat, RendersOrRefusesCleanly)
{
    const auto& [input, channels] = GetParam();
    ScratchFolder dir;
    const std::string in = dir / input.file;
    test::writeAudio(in, speechBandTones(channels, input.format));
    const Audio source = test::readAudio(in);
    // Settles that the input really has the intended type before the renders are judged by it.
    ASSERT_EQ(source.format, input.format);
    fs::create_directory(dir.path() / "out");

    auto render = [&](const std::string& extension) {
        const std::string out = dir / ("out/out." + extension);
        return std::make_pair(out, wirevoice({"render", in, out}));
    };
    for (const char* extension : kMustWrite) {
        SCOPED_TRACE(extension);
        const auto [out, run] = render(extension);
        ASSERT_EQ(run.status, 0) << run.err;
        const Audio result = test::readAudio(out);
        const int subtype = expectedSubtype(extension, input.format);
        EXPECT_EQ(result.format & SF_FORMAT_SUBMASK, subtype);
        EXPECT_EQ(result.channels, channels);
        EXPECT_EQ(result.sampleRateHz, kRateHz);
        // Lossy codecs work in blocks and may add or drop frames at the ends, so the exact count
        // is demanded only when both sides are lossless.
        if (isLossy(subtype) || isLossy(input.format & SF_FORMAT_SUBMASK)) EXPECT_GT(result.frames(), 0u);
        else EXPECT_EQ(result.frames(), source.frames());
        // One note exactly where the sample type is not the input's.
        const std::vector<std::string> said = lines(run.err);
        if (subtype == (input.format & SF_FORMAT_SUBMASK)) {
            EXPECT_EQ(run.err, "");
        } else {
            ASSERT_EQ(said.size(), 1u) << run.err;
            EXPECT_EQ(said[0], "wirevoice: note: " + out + ": written as " + cli::subtypeName(subtype) + ", from " +
                                   cli::subtypeName(input.format));
        }
        // Removed at once, so that the folder is empty when the second loop starts and its
        // emptiness check sees only what its own render left.
        fs::remove(out);
    }
    for (const char* extension : kMayRefuse) {
        SCOPED_TRACE(extension);
        const auto [out, run] = render(extension);
        // Both outcomes pass here, but each has its own terms: a success must leave a file with
        // something in it, a refusal must have status 1 and one line of reason.
        if (run.status == 0) {
            EXPECT_GT(fs::file_size(out), 0u);
            fs::remove(out);
        } else {
            EXPECT_EQ(run.status, 1);
            const std::vector<std::string> said = lines(run.err);
            ASSERT_EQ(said.size(), 1u) << run.err;
            EXPECT_EQ(said[0].rfind("wirevoice: ", 0), 0u);
            EXPECT_EQ(said[0].find("unsupported encoding"), std::string::npos) << said[0];
        }
        EXPECT_TRUE(fs::is_empty(dir.path() / "out"));  // nothing half-written
    }
}

// Seven inputs by two channel counts make 14 tests, with names such as Wav16Mono and
// OggVorbisStereo.
INSTANTIATE_TEST_SUITE_P(Inputs, EveryOutputFormat,
                         ::testing::Combine(::testing::ValuesIn(kInputs), ::testing::Values(1, 2)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == 1 ? "Mono" : "Stereo");
                         });

// A name with a codec the format cannot carry here is refused before
// anything is written, with the reason.
TEST(EveryOutputFormat, OpusAtARateItDoesNotTakeIsRefused)
{
    ScratchFolder dir;
    Audio a = speechBandTones(2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Only the stated rate changes; the samples stay as they were made, which is enough since the
    // refusal depends on the rate.
    a.sampleRateHz = 44100;
    test::writeAudio(dir / "in.wav", a);
    const RunResult run = wirevoice({"render", dir / "in.wav", dir / "out.opus"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Opus"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("48000"), std::string::npos) << run.err;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.wav"});
}
