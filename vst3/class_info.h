// What a VST 3 host sees of Wirevoice before it makes an instance: the one
// class of the module and its factory. The name and the version come from
// the constants that every edition shares.
#pragma once

#include "interface/base.h"
#include "plugin_constants.h"

namespace vst3_info {

// The class ID, chosen once. Hosts keep it in their sessions and presets to
// find the plug-in again: never change it.
inline constexpr vst3::uint32 kClassIdWords[4] = {0xC4F1973A, 0xA4F320B6, 0xBCADDA8A, 0x61B7B4BB};
inline constexpr vst3::Uid kClassId =
    vst3::makeUid(kClassIdWords[0], kClassIdWords[1], kClassIdWords[2], kClassIdWords[3]);

inline constexpr const char* kName = plugin_constants::kPluginName;
inline constexpr char kVendor[] = "Wirevoice";
inline constexpr char kUrl[] = "";
inline constexpr char kEmail[] = "";
// The effect's class; hosts skip classes of any other category.
inline constexpr char kCategory[] = "Audio Module Class";
inline constexpr char kSubCategories[] = "Fx|Filter";
// The interface release this layer follows, as hosts expect the text.
inline constexpr char kSdkVersion[] = "VST 3.7.14";
inline constexpr const char* kVersion = plugin_constants::kVersion;

inline constexpr char kInputBusName[] = "Stereo In";
inline constexpr char kOutputBusName[] = "Stereo Out";

}  // namespace vst3_info
