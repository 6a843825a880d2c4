// Who Wirevoice is to every host and user, in one place: its name, maker,
// version, the identifiers hosts keep in their sessions, its categories and
// its channels. Every edition and every artefact takes these values from
// here: the C++ editions include this header, and CMake reads its text
// (cmake/Identity.cmake) for the LV2 description, the Windows version
// resources and the Debian package. Plain values only, one per line as
// written below, so that CMake can read them.
#pragma once

#include <cstdint>

#include "version.h"  // kVersion..., generated from the project's version

namespace wirevoice_identity {

// The product's name, as the version resources, the VST 3 class, the LV2
// description and the browser page give it.
inline constexpr char kName[] = "Wirevoice";
// The maker, as the VST 3 factory and the LV2 project's maintainer give it.
inline constexpr char kVendor[] = "Wirevoice";
// The name of the program and of the Debian package.
inline constexpr char kPackageName[] = "wirevoice";
// One line on what it does, as the CLAP descriptor gives it.
inline constexpr char kDescription[] = "The narrow, coarse sound of a voice channel (a telephone or radio line)";

// The effect's channels: stereo in, stereo out.
inline constexpr std::int32_t kInputChannels = 2;
inline constexpr std::int32_t kOutputChannels = 2;

// Identifiers hosts keep in their sessions and presets to find the plug-in
// again: never change them.

// The VST 2 unique ID: "Wv07" with its first character in the lowest byte.
inline constexpr char kVst2UniqueIdText[] = "Wv07";
inline constexpr std::int32_t kVst2UniqueId = 0x37307657;
static_assert(kVst2UniqueId == (kVst2UniqueIdText[0] | kVst2UniqueIdText[1] << 8 |
                                kVst2UniqueIdText[2] << 16 | kVst2UniqueIdText[3] << 24));

// The VST 3 class ID, as four words.
inline constexpr std::uint32_t kVst3ClassIdWords[4] = {0xC4F1973A, 0xA4F320B6, 0xBCADDA8A, 0x61B7B4BB};

// The CLAP plug-in's ID.
inline constexpr char kClapId[] = "org.wirevoice.stereo";

// The LV2 plug-in's URI.
inline constexpr char kLv2Uri[] = "urn:wirevoice:stereo";

// Categories. What sets its sound apart is the band it lets through, 350 Hz
// to 3000 Hz, so hosts that sort by category list it with the filters, where
// a user looking for a telephone sound looks.
// The VST 3 class's category (hosts skip classes of any other) and
// subcategories.
inline constexpr char kVst3Category[] = "Audio Module Class";
inline constexpr char kVst3SubCategories[] = "Fx|Filter";
// The LV2 class, one alone: a host shows only one.
inline constexpr char kLv2Class[] = "lv2:BandpassPlugin";
// The CLAP features, the main category first: a band-limiting filter that
// also coarsens the signal, two channels in and out. The list ends in null.
inline constexpr const char* kClapFeatures[] = {"audio-effect", "filter", "distortion", "stereo", nullptr};

}  // namespace wirevoice_identity
