// What a CLAP host sees of Wirevoice before it makes an instance, beyond the
// name and version every edition shares. This block belongs with the other
// editions' identity values; it is kept here until they share one header.
#pragma once

#include "identity.h"

namespace clap_identity {

// Hosts keep the ID in their sessions to find the plug-in again: never change it.
inline constexpr char kId[] = "org.wirevoice.stereo";
inline constexpr const char* kName = wirevoice_identity::kName;
inline constexpr char kVendor[] = "Wirevoice";
inline constexpr const char* kVersion = wirevoice_identity::kVersion;
inline constexpr char kDescription[] = "The narrow, coarse sound of a voice channel (a telephone or radio line)";
// The main category first; a band-limiting filter that also coarsens the
// signal, two channels in and out.
inline constexpr const char* kFeatures[] = {"audio-effect", "filter", "distortion", "stereo", nullptr};

inline constexpr char kInputPortName[] = "Main In";
inline constexpr char kOutputPortName[] = "Main Out";
inline constexpr unsigned kChannels = 2;

}  // namespace clap_identity
