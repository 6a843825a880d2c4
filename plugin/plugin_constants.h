// Everything a host sees of the Wirevoice plug-in, in one place.
#pragma once

#include "vst2/aeffect.h"

namespace plugin_constants {

inline constexpr VstInt32 kNumPrograms = 1;
inline constexpr VstInt32 kNumParams = 1;
inline constexpr VstInt32 kNumInputs = 2;
inline constexpr VstInt32 kNumOutputs = 2;

// "Wv07" with its first character in the lowest byte.
inline constexpr VstInt32 kUniqueId = 0x37307657;

inline constexpr char kProgramName[] = "Wirevoice";
// Shown in place of the program name when a host drives the effect as a send.
inline constexpr char kInsertOnlyMessage[] = "Use plug as Insert only";
// The parameter's name, value and label: the effect has no controls.
inline constexpr char kBlankText[] = " ";

static_assert(sizeof kInsertOnlyMessage == kVstMaxProgNameLen);
static_assert(sizeof kBlankText <= kVstMaxParamStrLen);

}  // namespace plugin_constants
