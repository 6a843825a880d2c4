// lv2apply, the LV2 reference tools' file renderer, runs the bundle from the
// build tree: one frame per call, on its one thread, in a new process whose
// noise sequence starts from its first draw. Its output file must hold what
// the VST 2 edition renders from the same file.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <stdlib.h>

#include <string>

#include "audio_files.h"
#include "renders.h"
#include "run_program.h"
#include "scratch_folder.h"
#include "support.h"

TEST(Lv2Apply, RendersAFileAsTheVst2EditionDoes)
{
#ifndef WIREVOICE_LV2APPLY
    GTEST_SKIP() << "lv2apply, a program of the build machine, cannot load a module cross-built "
                    "for another architecture; Lv2Test renders this one through the tests' own "
                    "LV2 host";
#else
    ASSERT_TRUE(test::plugin().loaded()) << test::plugin().error();
    setenv("LV2_PATH", WIREVOICE_LV2_PATH, 1);  // inherited by lv2apply
    for (int rateHz : {44100, 48000}) {
        test::ScratchFolder folder;
        const std::string inPath = folder / "in.wav", outPath = folder / "out.wav";
        const test::Stereo in = test::variedSignal(std::size_t(2 * rateHz), rateHz);
        test::writeAudio(inPath, test::fromStereo(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rateHz));

        const test::RunResult run =
            test::runProgram(WIREVOICE_LV2APPLY, {"-i", inPath, "-o", outPath, WIREVOICE_LV2_URI});
        ASSERT_EQ(run.status, 0) << rateHz << ": " << run.err;

        const test::Audio out = test::readAudio(outPath);
        EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT) << rateHz;
        EXPECT_EQ(out.sampleRateHz, rateHz);
        ASSERT_EQ(out.channels, 2) << rateHz;
        EXPECT_EQ(out.frames(), in.frames()) << rateHz;
        EXPECT_TRUE(test::toStereo(out) == test::vst2Render(in, float(rateHz), 4096)) << rateHz;
    }
#endif
}
