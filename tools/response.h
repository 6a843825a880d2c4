// The frequency response of one channel's six sections, three high-pass and
// three low-pass, computed in double from the designed coefficients. The
// quantiser between the two cascades is not linear and is left out.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "biquad.h"

namespace cli {

struct ChannelSections {
    std::int32_t designRate;  // Hz, as the design truncated it
    dsp::BiquadCoefficients highPass, lowPass;
    double highPassCornerHz, lowPassCornerHz;
};

// The sections a plug-in instance switched on at this rate runs. The rate
// must be one the design takes (dsp::isDesignableRate).
ChannelSections designedSections(float sampleRateHz);

// |H(e^jw)| of one unnormalised section: (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2).
double sectionGain(const dsp::BiquadCoefficients& c, double omega);

// The level of the whole channel in dB at a frequency below half the rate.
double channelLevelDb(const ChannelSections& sections, double frequencyHz);

struct BandEdges {
    double peakHz;
    double peakDb;
    std::optional<double> lowerHz, upperHz;  // where the level crosses levelDb
};

// The band's edges, found by bisection on either side of the level's peak;
// an edge the response never reaches is left empty.
BandEdges findBandEdges(const ChannelSections& sections, double levelDb = -3.0);

// The standard third-octave centres from 20 Hz up to below half the rate.
std::vector<double> thirdOctaveCentresHz(double belowHz);

}  // namespace cli
