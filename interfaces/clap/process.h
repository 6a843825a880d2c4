// The CLAP binary interface, part 3: one process call, its audio buffers and
// event lists, and the status it returns.
#pragma once

#include "base.h"

extern "C" {

// Describes the data of one process call. The host fills a clap_process with the frame count, the
// audio buffers and two event lists; the plug-in reads events through in_events, writes
// audio_outputs, may push events to out_events, and returns a status that tells the host whether
// to keep calling. Each event starts with this header, whose space_id and type tell which larger
// structure it leads.
struct clap_event_header {
    std::uint32_t size;  // the whole event, this header included
    std::uint32_t time;  // frame offset in the block
    std::uint16_t space_id;
    std::uint16_t type;
    std::uint32_t flags;
};

struct clap_input_events {
    void* ctx;
    std::uint32_t(WV_CLAP_CALL* size)(const clap_input_events* list);
    // The event stays the list's property; a reader checks the header before casting to a larger
    // type. Events come in order of time.
    const clap_event_header*(WV_CLAP_CALL* get)(const clap_input_events* list, std::uint32_t index);
};

struct clap_output_events {
    void* ctx;
    // False means that the list did not take the event.
    bool(WV_CLAP_CALL* try_push)(const clap_output_events* list, const clap_event_header* event);
};

struct clap_audio_buffer {
    // The samples lie in data32 or in data64, by channel and then by frame.
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    // With two channels, mask 2 marks only channel 1 as constant and 3 marks both. It is a hint:
    // the samples must still be filled in.
    std::uint64_t constant_mask;  // bit c: every sample of channel c equals its first
};

struct clap_process {
    std::int64_t steady_time;  // -1: not available
    std::uint32_t frames_count;
    // Untyped, so that the pointer keeps its place without its structure being declared. Null
    // means that the host gives no transport.
    const void* transport;
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};

}  // extern "C"

namespace clap_abi {

// After an error the host discards the output.
inline constexpr clap_process_status kProcessError = 0;
inline constexpr clap_process_status kProcessContinue = 1;
inline constexpr clap_process_status kProcessContinueIfNotQuiet = 2;
inline constexpr clap_process_status kProcessTail = 3;  // the tail extension decides
inline constexpr clap_process_status kProcessSleep = 4;

}  // namespace clap_abi

static_assert(sizeof(clap_event_header) == 16 && alignof(clap_event_header) == 4);
static_assert(offsetof(clap_event_header, space_id) == 8 && offsetof(clap_event_header, type) == 10 &&
              offsetof(clap_event_header, flags) == 12);
#if defined(WV_CLAP_LAYOUT_64)
static_assert(sizeof(clap_input_events) == 24 && sizeof(clap_output_events) == 16);
static_assert(sizeof(clap_audio_buffer) == 32 && alignof(clap_audio_buffer) == 8);
static_assert(offsetof(clap_audio_buffer, channel_count) == 16 && offsetof(clap_audio_buffer, constant_mask) == 24);
static_assert(sizeof(clap_process) == 64 && alignof(clap_process) == 8);
// frames_count ends at 12, and 4 bytes of padding bring transport to 16.
static_assert(offsetof(clap_process, frames_count) == 8 && offsetof(clap_process, transport) == 16);
static_assert(offsetof(clap_process, audio_inputs_count) == 40 && offsetof(clap_process, out_events) == 56);
#elif defined(WV_CLAP_LAYOUT_WIN32)
static_assert(sizeof(clap_input_events) == 12 && sizeof(clap_output_events) == 8);
// The 64-bit mask keeps 8-byte alignment even here. Two pointers and two 32-bit numbers fill
// exactly 16 bytes before it, so no padding arises.
static_assert(sizeof(clap_audio_buffer) == 24 && alignof(clap_audio_buffer) == 8);
static_assert(offsetof(clap_audio_buffer, channel_count) == 8 && offsetof(clap_audio_buffer, constant_mask) == 16);
static_assert(sizeof(clap_process) == 40 && alignof(clap_process) == 8);
static_assert(offsetof(clap_process, transport) == 12 && offsetof(clap_process, audio_inputs) == 16);
static_assert(offsetof(clap_process, audio_inputs_count) == 24 && offsetof(clap_process, out_events) == 36);
#endif
