// lv2apply, the LV2 reference tools' file renderer, runs the bundle from the
// build tree: one frame per call, on its one thread, in a new process whose
// noise sequence starts from its first draw. Its output file must hold what
// the VST 2 edition renders from the same file.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "renders.h"
#include "support.h"
#include "wav_file.h"

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A new folder for the files of one test, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "wirevoice-lv2apply-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    fs::path path;
};

// lv2apply's exit status, or -1 when it did not exit normally.
int lv2apply(const fs::path& in, const fs::path& out)
{
    const std::string command = "LV2_PATH=" + quoted(WIREVOICE_LV2_PATH) + " " +
                                quoted(WIREVOICE_LV2APPLY) + " -i " + quoted(in.string()) +
                                " -o " + quoted(out.string()) + " " + quoted(WIREVOICE_LV2_URI);
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Lv2Apply, RendersAFileAsTheVst2EditionDoes)
{
    ASSERT_TRUE(test::plugin().loaded()) << test::plugin().error();
    for (int rateHz : {44100, 48000}) {
        ScratchFolder folder;
        ASSERT_FALSE(folder.path.empty());
        const fs::path inPath = folder.path / "in.wav", outPath = folder.path / "out.wav";
        const test::Stereo in = test::variedSignal(std::size_t(2 * rateHz), rateHz);
        ASSERT_TRUE(test::writeFloatWav(inPath.string(), in, rateHz));

        ASSERT_EQ(lv2apply(inPath, outPath), 0) << rateHz;

        const std::optional<test::WavFile> out = test::readStereoWav(outPath.string());
        ASSERT_TRUE(out.has_value()) << rateHz;
        EXPECT_EQ(out->format, SF_FORMAT_WAV | SF_FORMAT_FLOAT) << rateHz;
        EXPECT_EQ(out->sampleRateHz, rateHz);
        EXPECT_EQ(out->samples.frames(), in.frames()) << rateHz;
        EXPECT_TRUE(out->samples == test::vst2Render(in, float(rateHz), 4096)) << rateHz;
    }
}
