// One filter kind: a design shared by six sections, three in cascade per
// channel. Sections are indexed 2 * stage + channel (channel 0 left).
#pragma once

#include "biquad.h"

namespace dsp {

inline constexpr int kStages = 3;
inline constexpr int kChannels = 2;
inline constexpr int kSections = kStages * kChannels;

constexpr int sectionIndex(int stage, int channel) { return 2 * stage + channel; }

struct FilterSet {
    BiquadDesign design;
    BiquadCoefficients coefficients;
    float stageOut[kSections];
    BiquadState history[kSections];
};

}  // namespace dsp
