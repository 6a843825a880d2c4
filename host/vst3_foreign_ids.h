// The IDs of interfaces that hosts ask a VST 3 module for and that nothing
// here declares (Wirevoice implements none of them): a host-side prober, the
// module tests and the fuzzer ask with them.
#pragma once

#include "vst3/base.h"

namespace host {

inline constexpr vst3::Uid kConnectionPointIid = vst3::makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
inline constexpr vst3::Uid kEditController2Iid = vst3::makeUid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
inline constexpr vst3::Uid kPluginFactory3Iid = vst3::makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

}  // namespace host
