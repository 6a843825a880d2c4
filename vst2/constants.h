// Everything a VST 2 host reads of the effect, in one place: the effect's own
// answers, and the answers of the VST 2 interface layer for what the effect
// leaves to it. The name, ID and channels are those of identity.h, which
// every edition shares; what is particular to the VST 2 interface is here.
#pragma once

#include <cstdint>

#include "identity.h"
#include "start_up.h"

namespace wirevoice_vst2::constants {

// ---------------------------------------------------------------------------
// The effect
// ---------------------------------------------------------------------------

// The VST 2 edition answers no effect, vendor or product name of its own.

inline constexpr std::int32_t kNumPrograms = 1;
inline constexpr std::int32_t kNumParams = 1;
inline constexpr std::int32_t kNumInputs = wirevoice_identity::kInputChannels;
inline constexpr std::int32_t kNumOutputs = wirevoice_identity::kOutputChannels;
// Announced in the VST 2 record's flags (together: 24).
inline constexpr bool kCanMono = true;
inline constexpr bool kCanProcessReplacing = true;

inline constexpr std::int32_t kUniqueId = wirevoice_identity::kVst2UniqueId;

// The one program's name when the instance is made: the product's name.
inline constexpr const char* kProgramName = wirevoice_identity::kName;
// Shown in place of the program name when a host drives the effect as a send:
// 23 characters and the zero, the whole of a VST 2 program name.
inline constexpr char kInsertOnlyMessage[] = "Use plug as Insert only";
// The parameter's name, value and label, and the value it always answers:
// the effect has no controls.
inline constexpr char kBlankText[] = " ";
inline constexpr float kParameterValue = 0.0f;

// ---------------------------------------------------------------------------
// The VST 2 interface layer: the record as it starts, before the effect sets
// its own values, and the answers to what the effect does not answer itself
// ---------------------------------------------------------------------------

namespace layer {

// Four characters with the first in the highest byte, as the interface packs them.
constexpr std::int32_t fourCharacters(const char (&text)[5])
{
    return std::int32_t(std::uint32_t(std::uint8_t(text[0])) << 24 |
                        std::uint32_t(std::uint8_t(text[1])) << 16 |
                        std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint32_t(std::uint8_t(text[3])));
}

// The record and the stored host settings as the interface's constructor leaves them.
inline constexpr std::int32_t kRecordNumInputs = 1;
inline constexpr std::int32_t kRecordNumOutputs = 2;
inline constexpr std::int32_t kRecordFlags = 0;
inline constexpr float kRecordIoRatio = 1.0f;
inline constexpr std::int32_t kRecordUniqueId = fourCharacters("NoEf");
inline constexpr std::int32_t kRecordVersion = 1;
inline constexpr float kSampleRateHz = dsp::kDefaultSampleRateHz;  // the filters' design until a host sets one
inline constexpr std::int32_t kBlockSize = 1024;
inline constexpr std::int32_t kProgram = 0;

// The dispatcher's answers.
inline constexpr std::int32_t kIdentify = fourCharacters("NvEf");
inline constexpr std::int32_t kVstVersion = 2300;
inline constexpr std::int32_t kPlugCategory = 0;  // unknown
inline constexpr std::int32_t kCanDo = 0;         // to every text: don't know
inline constexpr std::int32_t kCanBeAutomated = 1;
inline constexpr std::int32_t kNumProgramCategories = 1;
inline constexpr std::int32_t kKeysRequired = 1;
inline constexpr std::int32_t kConnected = 1;  // effConnectInput and effConnectOutput
inline constexpr std::int32_t kBlockSizeAndSampleRateTaken = 1;
inline constexpr std::int32_t kCurrentMidiProgram = -1;
inline constexpr std::int32_t kClosed = 1;  // effClose, once the instance is gone
// Every other operation, a code the interface does not know included; the
// effect, vendor and product names among them: none, the buffer left as it is.
inline constexpr std::int32_t kNoAnswer = 0;

}  // namespace layer

}  // namespace wirevoice_vst2::constants
