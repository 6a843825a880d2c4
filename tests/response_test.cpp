// The band filters' response as the wirevoice program reports it: against
// the figures the design aims at, and against the sections themselves,
// measured with an impulse.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "biquad.h"
#include "cli_support.h"
#include "response.h"

namespace {

// The level at each frequency of one channel's six sections run in float
// exactly as the voice chain runs them, without the quantiser: the DFT of
// their impulse response.
std::vector<double> measuredLevelsDb(const cli::ChannelSections& s, const std::vector<double>& frequenciesHz)
{
    const int frames = 1 << 16;
    dsp::BiquadState high[3] = {}, low[3] = {};
    std::vector<double> impulse(frames);
    for (int i = 0; i < frames; ++i) {
        float x = i == 0 ? 1.0f : 0.0f;
        for (dsp::BiquadState& state : high) x = dsp::biquadStep(s.highPass, state, x);
        for (dsp::BiquadState& state : low) x = dsp::biquadStep(s.lowPass, state, x);
        impulse[std::size_t(i)] = x;
    }
    std::vector<double> levels;
    for (double hz : frequenciesHz) {
        const double omega = 2 * std::numbers::pi * hz / s.designRate;
        std::complex<double> sum = 0;
        for (int i = 0; i < frames; ++i) sum += impulse[std::size_t(i)] * std::polar(1.0, -omega * i);
        levels.push_back(20 * std::log10(std::abs(sum)));
    }
    return levels;
}

}  // namespace

TEST(Response, TheBandEdgesAndTheLevelAt1kHzAt44100Hz)
{
    const cli::ChannelSections s = cli::designedSections(44100.0f);
    const cli::BandEdges edges = cli::findBandEdges(s);
    ASSERT_TRUE(edges.lowerHz && edges.upperHz);
    EXPECT_NEAR(*edges.lowerHz, 350.0, 1.0);
    EXPECT_NEAR(*edges.upperHz, 3040.0, 2.0);
    EXPECT_NEAR(cli::channelLevelDb(s, *edges.lowerHz), -3.0, 1e-9);
    EXPECT_NEAR(cli::channelLevelDb(s, *edges.upperHz), -3.0, 1e-9);
    EXPECT_NEAR(cli::channelLevelDb(s, 1000.0), -0.07, 0.005);
}

// The computed response is that of the sections the plug-in runs.
TEST(Response, MatchesTheMeasuredImpulseResponseOfTheSections)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 22050.0f}) {
        const cli::ChannelSections s = cli::designedSections(rate);
        const cli::BandEdges edges = cli::findBandEdges(s);
        std::vector<double> frequencies = cli::thirdOctaveCentresHz(0.5 * s.designRate);
        frequencies.insert(frequencies.end(), {*edges.lowerHz, *edges.upperHz, 1000.0});
        const std::vector<double> measured = measuredLevelsDb(s, frequencies);
        for (std::size_t i = 0; i < frequencies.size(); ++i) {
            const double computed = cli::channelLevelDb(s, frequencies[i]);
            // Rounding to float in the high-pass sections, whose poles lie
            // close to z = 1, leaves a floor some 90 dB down.
            if (computed < -40) continue;
            EXPECT_NEAR(measured[i], computed, 0.01) << frequencies[i] << " Hz at " << rate;
        }
    }
}

TEST(Response, TheCommandPrintsTheFiguresAndDrawsThePlot)
{
    test::ScratchFolder dir;
    const test::RunResult run = test::wirevoice({"response", "--svg", dir / "plot.svg"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* text : {"design rate of 44100 Hz", "quantiser between them is left out",
                             "     1000 Hz    -0.07 dB\n", "lower -3 dB point: 350.4 Hz\n",
                             "upper -3 dB point: 3039.1 Hz\n", "level at 1000 Hz:  -0.07 dB\n"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text << " in:\n" << run.out;

    const std::string svg = test::slurp(dir / "plot.svg");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    EXPECT_NE(svg.find("<polyline"), std::string::npos);
    EXPECT_NE(svg.find("frequency (Hz)"), std::string::npos);
    EXPECT_NE(svg.find("level (dB)"), std::string::npos);
    EXPECT_NE(svg.find(">350 Hz<"), std::string::npos);
    EXPECT_NE(svg.find(">3039 Hz<"), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}
