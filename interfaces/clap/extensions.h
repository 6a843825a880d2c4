// The CLAP binary interface, part 4: the plug-in extensions a fixed stereo
// effect offers (audio ports, tail), and the IDs of those hosts ask for.
#pragma once

#include "base.h"

struct clap_plugin;

extern "C" {

struct clap_audio_port_info {
    clap_id id;
    char name[256];
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;  // owned by the plug-in; null or "" leaves it open
    clap_id in_place_pair;
};

struct clap_plugin_audio_ports {
    std::uint32_t(WV_CLAP_CALL* count)(const clap_plugin* plugin, bool is_input);
    bool(WV_CLAP_CALL* get)(const clap_plugin* plugin, std::uint32_t index, bool is_input,
                            clap_audio_port_info* info);
};

struct clap_plugin_tail {
    std::uint32_t(WV_CLAP_CALL* get)(const clap_plugin* plugin);  // frames; >= INT32_MAX: endless
};

}  // extern "C"

namespace clap_abi {

inline constexpr char kAudioPortsId[] = "clap.audio-ports";
inline constexpr char kTailId[] = "clap.tail";
// Asked for by hosts; a fixed effect without them answers null.
inline constexpr char kLatencyId[] = "clap.latency";
inline constexpr char kParamsId[] = "clap.params";
inline constexpr char kStateId[] = "clap.state";
inline constexpr char kGuiId[] = "clap.gui";
inline constexpr char kNotePortsId[] = "clap.note-ports";
inline constexpr char kRenderId[] = "clap.render";
inline constexpr char kTimerSupportId[] = "clap.timer-support";
inline constexpr char kPosixFdSupportId[] = "clap.posix-fd-support";
inline constexpr char kNoteNameId[] = "clap.note-name";

inline constexpr std::uint32_t kAudioPortIsMain = 1u << 0;
inline constexpr std::uint32_t kAudioPortSupports64Bits = 1u << 1;
inline constexpr std::uint32_t kAudioPortPrefers64Bits = 1u << 2;
inline constexpr std::uint32_t kAudioPortRequiresCommonSampleSize = 1u << 3;

inline constexpr char kPortStereo[] = "stereo";
inline constexpr char kPortMono[] = "mono";

}  // namespace clap_abi

#if defined(WV_CLAP_LAYOUT_64)
static_assert(sizeof(clap_audio_port_info) == 288 && alignof(clap_audio_port_info) == 8);
static_assert(offsetof(clap_audio_port_info, flags) == 260 && offsetof(clap_audio_port_info, channel_count) == 264);
static_assert(offsetof(clap_audio_port_info, port_type) == 272 &&
              offsetof(clap_audio_port_info, in_place_pair) == 280);
static_assert(sizeof(clap_plugin_audio_ports) == 16 && sizeof(clap_plugin_tail) == 8);
#elif defined(WV_CLAP_LAYOUT_WIN32)
static_assert(sizeof(clap_audio_port_info) == 276 && alignof(clap_audio_port_info) == 4);
static_assert(offsetof(clap_audio_port_info, port_type) == 268 &&
              offsetof(clap_audio_port_info, in_place_pair) == 272);
static_assert(sizeof(clap_plugin_audio_ports) == 8 && sizeof(clap_plugin_tail) == 4);
#endif
