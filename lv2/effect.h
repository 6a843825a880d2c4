// One LV2 instance of the effect: the voice chain, the rate the host gave and
// the four audio buffers it connected. Held by value; nothing is allocated
// after instantiation.
#pragma once

#include <cstdint>

#include "voice_chain.h"

namespace wirevoice_lv2 {

// The port indices of the plug-in description (wirevoice.ttl.in).
enum Port : std::uint32_t { kInLeft = 0, kInRight = 1, kOutLeft = 2, kOutRight = 3, kPortCount = 4 };

struct Effect {
    dsp::VoiceChain voice;
    double sampleRateHz;
    const float* inputs[2];
    float* outputs[2];
};

// Clears every history and designs as a new VST 2 instance does when it is
// switched on: first for 44100 Hz, then for the host's rate, which the design
// refuses (keeping 44100 Hz) when it is meaningless. Used at instantiation and
// at every activation, which must forget the instance's past.
void startFresh(Effect& plugin);

// Stores the buffer of a port; an index that the description does not name is
// ignored.
void connectPort(Effect& plugin, std::uint32_t port, void* data);

// Processes frameCount frames from the connected buffers. The outputs may be
// connected to any of the inputs: every frame reads both input samples before
// it writes an output. Real-time safe: no allocation, lock or system call.
void run(Effect& plugin, std::uint32_t frameCount);

}  // namespace wirevoice_lv2
