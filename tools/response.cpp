/*
 * Works out the frequency response of the voice chain from its filter coefficients, without
 * running audio through it. designedSections starts a chain at a sample rate and copies out its
 * high-pass and low-pass sections. channelLevelDb turns those into a level at one frequency, and
 * findBandEdges samples that curve for its peak, then bisects on either side for a given level.
 */
#include "response.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "design.h"
#include "start_up.h"
#include "voice_chain.h"

namespace cli {

namespace {

// omega is in radians per sample: pi/2 at a design rate of 48000 gives 12000 Hz.
double cornerHz(const dsp::BiquadDesign& d, std::int32_t designRate)
{
    return double(d.omega) * double(designRate) / (2.0 * std::numbers::pi);
}

// Bisection on log frequency between a frequency below the level and one
// above it (or the other way round).
double crossing(const ChannelSections& s, double levelDb, double fromHz, double toHz)
{
    // lo stays on fromHz's side of the level throughout, whichever way the curve runs. The level
    // must be crossed between the two ends, which findBandEdges checks first.
    double lo = std::log(fromHz), hi = std::log(toHz);
    const bool risingFromLo = channelLevelDb(s, fromHz) < levelDb;
    for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (lo + hi);
        if ((channelLevelDb(s, std::exp(mid)) < levelDb) == risingFromLo) lo = mid;
        else hi = mid;
    }
    return std::exp(0.5 * (lo + hi));
}

}  // namespace

ChannelSections designedSections(float sampleRateHz)
{
    // Built the way a new instance is, then switched on at the rate.
    dsp::VoiceChain chain{};
    dsp::startVoiceChain(chain, sampleRateHz);
    return {chain.designRate, chain.highPass.coefficients, chain.lowPass.coefficients,
            cornerHz(chain.highPass.design, chain.designRate), cornerHz(chain.lowPass.design, chain.designRate)};
}

// Dividing by the full denominator, a0 included, means the coefficients need not be normalised.
double sectionGain(const dsp::BiquadCoefficients& c, double omega)
{
    const std::complex<double> z1 = std::polar(1.0, -omega);  // z^-1 on the unit circle
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> numerator = double(c.b0) + double(c.b1) * z1 + double(c.b2) * z2;
    const std::complex<double> denominator = double(c.a0) + double(c.a1) * z1 + double(c.a2) * z2;
    return std::abs(numerator) / std::abs(denominator);
}

double channelLevelDb(const ChannelSections& s, double frequencyHz)
{
    const double omega = 2.0 * std::numbers::pi * frequencyHz / double(s.designRate);
    const double perStage = sectionGain(s.highPass, omega) * sectionGain(s.lowPass, omega);
    // The pair of sections counts three times in series, so 1 dB lost per stage is 3 dB here.
    return 20.0 * std::log10(perStage * perStage * perStage);
}

BandEdges findBandEdges(const ChannelSections& s, double levelDb)
{
    const double nyquistHz = 0.5 * double(s.designRate);
    const double lowestHz = std::min(1.0, 0.001 * nyquistHz);
    // Stops just short of Nyquist, where a gain of zero would make the logarithm infinite.
    const double highestHz = nyquistHz * (1.0 - 1e-9);

    // The peak on a fine logarithmic grid: the passband is smooth enough.
    BandEdges edges{lowestHz, channelLevelDb(s, lowestHz), {}, {}};
    const int points = 2000;
    for (int i = 0; i <= points; ++i) {
        const double f = lowestHz * std::pow(highestHz / lowestHz, double(i) / points);
        const double level = channelLevelDb(s, f);
        if (level > edges.peakDb) edges = {f, level, {}, {}};
    }
    // With the whole curve below the level there are no edges, and both stay at their defaults.
    // Below, an edge is likewise left unset when the curve still reaches the level at that end of
    // the range.
    if (edges.peakDb < levelDb) return edges;
    if (channelLevelDb(s, lowestHz) < levelDb) edges.lowerHz = crossing(s, levelDb, lowestHz, edges.peakHz);
    if (channelLevelDb(s, highestHz) < levelDb) edges.upperHz = crossing(s, levelDb, edges.peakHz, highestHz);
    return edges;
}

// The limit itself is excluded: 8000 ends the list at 6300.
std::vector<double> thirdOctaveCentresHz(double belowHz)
{
    static const double kCentresHz[] = {20,   25,   31.5, 40,   50,   63,   80,    100,   125,   160,  200,
                                        250,  315,  400,  500,  630,  800,  1000,  1250,  1600,  2000, 2500,
                                        3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
    std::vector<double> centres;
    for (double f : kCentresHz)
        if (f < belowHz) centres.push_back(f);
    return centres;
}

}  // namespace cli
