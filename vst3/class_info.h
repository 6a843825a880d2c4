// What a VST 3 host sees of Wirevoice before it makes an instance: the one
// class of the module and its factory. The name, vendor, version, class ID
// and categories are those of identity.h, which every edition shares; what
// is particular to the VST 3 interface is here.
#pragma once

#include "identity.h"
#include "vst3/base.h"

namespace wirevoice_vst3::class_info {

inline constexpr const vst3::uint32 (&kClassIdWords)[4] = wirevoice_identity::kVst3ClassIdWords;
inline constexpr vst3::Uid kClassId =
    vst3::makeUid(kClassIdWords[0], kClassIdWords[1], kClassIdWords[2], kClassIdWords[3]);

inline constexpr const char* kName = wirevoice_identity::kName;
inline constexpr const char* kVendor = wirevoice_identity::kVendor;
inline constexpr char kUrl[] = "";
inline constexpr char kEmail[] = "";
inline constexpr const char* kCategory = wirevoice_identity::kVst3Category;
inline constexpr const char* kSubCategories = wirevoice_identity::kVst3SubCategories;
// The interface release this layer follows, as hosts expect the text.
inline constexpr char kSdkVersion[] = "VST 3.7.14";
inline constexpr const char* kVersion = wirevoice_identity::kVersion;

inline constexpr char kInputBusName[] = "Stereo In";
inline constexpr char kOutputBusName[] = "Stereo Out";

}  // namespace wirevoice_vst3::class_info
