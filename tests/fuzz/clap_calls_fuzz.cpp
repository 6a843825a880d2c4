// A careless or hostile CLAP host, driven by libFuzzer: each input is a
// script of calls played on instances of the built CLAP module, made through
// its factory and reached only through the plug-in's table and extensions,
// in any order, those the interface forbids included. The module is built
// with ASan, UBSan and coverage, so a crash, an out-of-bounds access or
// undefined behaviour anywhere in it ends the run; on top of that every call
// is checked here:
//
// - process on an active instance with a stereo pair each way succeeds,
//   writes every output sample, finite whatever the input (see
//   host_calls_fuzz.cpp for why), clears the output's constant mask and
//   leaves separate inputs alone; on an inactive instance, or without a
//   stereo pair, it fails: inactive, it touches no sample; without a pair,
//   it leaves silence in the 32-bit output channels it got;
// - channel-pointer arrays, sample buffers and port records are exactly as
//   long as the call says, so reading or writing past them stops ASan;
// - activation succeeds at an ordinary rate on an inactive instance and
//   never on an active one; only the audio-ports and tail extensions exist;
//   the plug-in asks nothing of the host.
//
// Script format as in host_calls_fuzz.cpp: per call one byte picks one of two
// instance slots (an empty one is first made by create_plugin and init),
// then one byte picks the call, which reads its own arguments; see play().
#include <memory>
#include <string>

#include "clap_effect.h"
#include "clap_module.h"
#include "fuzz_support.h"

namespace {

using namespace fuzz;

const clap_plugin_factory* factory = nullptr;
host::ClapHost hostTable;

struct Slot {
    const clap_plugin* plugin = nullptr;
    bool active = false;

    void make()
    {
        plugin = factory->create_plugin(factory, &hostTable.table, factory->get_plugin_descriptor(factory, 0)->id);
        if (!plugin) fail("create_plugin made nothing");
        if (!plugin->init(plugin)) fail("init refused");
    }
    void destroy()
    {
        plugin->destroy(plugin);
        *this = Slot{};
    }
};

double anyRate(Script& s)
{
    switch (s.byte() % 4) {
    case 0: return std::bit_cast<double>(s.next<std::uint64_t>());
    case 1: return 44100.0 + double(s.byte() % 4) * 0.5;
    default: return double(anySampleRate(s));
    }
}

// One audio buffer of a process call: channel_count pointers exactly, each
// at exactly frames samples or null; 32-bit, or 64-bit pointers only.
struct Buffer {
    std::unique_ptr<float*[]> pointers;
    std::unique_ptr<double*[]> pointers64;
    std::vector<std::unique_ptr<float[]>> samples;
    std::vector<std::unique_ptr<double[]>> samples64;
    clap_audio_buffer buffer{};
};

constexpr float kUnwritten = 0x1.5p-3f;  // a value the effect never leaves in silence

void makeBuffer(Script& s, Buffer& b, std::uint32_t frames, bool stereo)
{
    const std::uint32_t channels = stereo ? 2 : s.byte() % 4;
    b.buffer.channel_count = channels;
    b.buffer.latency = s.byte();
    b.buffer.constant_mask = s.next<std::uint64_t>();
    const unsigned shape = stereo ? 0 : s.byte() % 5;  // 1: null arrays, 2: 64-bit only
    if (shape == 1) return;
    if (shape == 2) {
        b.pointers64.reset(new double*[std::max<std::uint32_t>(channels, 1)]);
        for (std::uint32_t c = 0; c < channels; ++c) {
            b.samples64.emplace_back(new double[std::max<std::uint32_t>(frames, 1)]());
            b.pointers64[c] = b.samples64.back().get();
        }
        b.buffer.data64 = b.pointers64.get();
        return;
    }
    b.pointers.reset(new float*[std::max<std::uint32_t>(channels, 1)]);
    for (std::uint32_t c = 0; c < channels; ++c) {
        if (!stereo && s.byte() % 5 == 0) {
            b.pointers[c] = nullptr;
            continue;
        }
        b.samples.emplace_back(new float[std::max<std::uint32_t>(frames, 1)]);
        fillSignal(s, b.samples.back().get(), std::int32_t(frames));
        b.pointers[c] = b.samples.back().get();
    }
    b.buffer.data32 = b.pointers.get();
}

std::vector<std::vector<float>> samplesOf(const clap_audio_buffer* buffers, std::uint32_t count, std::uint32_t frames)
{
    std::vector<std::vector<float>> all;
    for (std::uint32_t b = 0; b < count; ++b)
        for (std::uint32_t c = 0; c < buffers[b].channel_count && buffers[b].data32; ++c)
            if (const float* x = buffers[b].data32[c]) all.push_back(copyOf(x, frames));
    return all;
}

// Bit for bit: a NaN sample is unchanged when it is still the same NaN.
bool unchanged(const std::vector<std::vector<float>>& now, const std::vector<std::vector<float>>& before)
{
    if (now.size() != before.size()) return false;
    for (std::size_t k = 0; k < now.size(); ++k)
        if (now[k].size() != before[k].size() || !sameBits(before[k], now[k].data())) return false;
    return true;
}

bool hasPair(const clap_audio_buffer& b) { return b.channel_count >= 2 && b.data32 && b.data32[0] && b.data32[1]; }

void process(Script& s, Slot& slot)
{
    const std::int32_t count = anyFrameCount(s);
    const std::uint32_t frames = count > 0 ? std::uint32_t(count) : 0;
    const bool stereo = s.byte() % 4 != 0;  // mostly a well-formed call
    const bool inPlace = stereo && s.byte() % 3 == 0;
    const std::uint32_t numInputs = stereo ? 1 : s.byte() % 3, numOutputs = stereo ? 1 : s.byte() % 3;
    Buffer inputs[2], outputs[2];
    clap_audio_buffer inBuffers[2], outBuffers[2];
    for (std::uint32_t b = 0; b < numInputs; ++b) {
        makeBuffer(s, inputs[b], frames, stereo);
        inBuffers[b] = inputs[b].buffer;
    }
    for (std::uint32_t b = 0; b < numOutputs; ++b) {
        makeBuffer(s, outputs[b], frames, stereo);
        if (inPlace) outputs[b].buffer.data32 = inputs[b].buffer.data32;
        for (std::uint32_t c = 0; c < outputs[b].buffer.channel_count && outputs[b].buffer.data32 && !inPlace; ++c)
            if (float* x = outputs[b].buffer.data32[c]) std::fill_n(x, frames, kUnwritten);
        outBuffers[b] = outputs[b].buffer;
    }
    clap_process call{};
    call.steady_time = s.byte() % 2 ? -1 : s.next<std::int64_t>();
    call.frames_count = frames;
    call.audio_inputs = numInputs || s.byte() % 2 ? inBuffers : nullptr;
    call.audio_outputs = numOutputs || s.byte() % 2 ? outBuffers : nullptr;
    call.audio_inputs_count = numInputs;
    call.audio_outputs_count = numOutputs;
    call.in_events = host::noInputEvents();
    call.out_events = host::noOutputEvents();

    const auto inBefore = samplesOf(inBuffers, numInputs, frames), outBefore = samplesOf(outBuffers, numOutputs, frames);
    trace("process %u frames, %u in, %u out%s%s", unsigned(frames), unsigned(numInputs), unsigned(numOutputs),
          stereo ? " stereo" : "", inPlace ? " in place" : "");
    const clap_process_status status = slot.plugin->process(slot.plugin, &call);
    if (status < clap_abi::kProcessError || status > clap_abi::kProcessSleep) fail("process answered %d", int(status));

    if (!slot.active) {
        if (status != clap_abi::kProcessError) fail("process on an inactive instance answered %d", int(status));
        if (!unchanged(samplesOf(inBuffers, numInputs, frames), inBefore) ||
            !unchanged(samplesOf(outBuffers, numOutputs, frames), outBefore))
            fail("process on an inactive instance changed a sample");
        return;
    }
    if (!inPlace && !unchanged(samplesOf(inBuffers, numInputs, frames), inBefore)) fail("process wrote into its inputs");
    const bool processed = numInputs >= 1 && numOutputs >= 1 && hasPair(inBuffers[0]) && hasPair(outBuffers[0]);
    if ((status != clap_abi::kProcessError) != processed)
        fail("process answered %d for a call %s a stereo pair each way", int(status), processed ? "with" : "without");
    if (numOutputs < 1) return;
    const clap_audio_buffer& out = outBuffers[0];
    if (processed && out.constant_mask != 0) fail("process left the constant mask %llx", (unsigned long long)out.constant_mask);
    for (std::uint32_t c = 0; c < out.channel_count && (processed ? c < 2 : c < 64) && out.data32; ++c) {
        const float* x = out.data32[c];
        if (!x) continue;
        for (std::uint32_t i = 0; i < frames; ++i) {
            if (!std::isfinite(x[i])) fail("process gave %g in channel %u, frame %u", double(x[i]), unsigned(c), unsigned(i));
            if (!processed && x[i] != 0.0f) fail("a call without a stereo pair left %g in its output", double(x[i]));
        }
    }
}

// The IDs a host asks for: known ones, near misses, and anything.
std::string anyExtensionId(Script& s)
{
    static const char* const known[] = {clap_abi::kAudioPortsId, clap_abi::kTailId,     clap_abi::kParamsId,
                                        clap_abi::kStateId,      clap_abi::kGuiId,      clap_abi::kLatencyId,
                                        clap_abi::kNotePortsId,  "clap.audio-ports.", "clap.audio-port", ""};
    if (s.byte() % 2) return known[s.byte() % std::size(known)];
    std::string id(s.byte() % 24, ' ');
    for (char& c : id) c = char(1 + s.byte() % 255);
    return id;
}

void play(Script& s, Slot& slot)
{
    if (!slot.plugin) {
        slot.make();
        trace("create_plugin, init");
    }
    const clap_plugin* p = slot.plugin;
    switch (s.byte() % 12) {
    case 0: {
        const double rate = anyRate(s);
        const std::uint32_t minFrames = s.next<std::uint32_t>(), maxFrames = s.next<std::uint32_t>();
        trace("activate %.17g", rate);
        const bool ok = p->activate(p, rate, minFrames, maxFrames);
        const bool ordinary = rate >= 8000.0 && rate <= 384000.0;
        if (ok && slot.active) fail("a second activation succeeded");
        if (!ok && !slot.active && ordinary) fail("activation at %.17g Hz failed", rate);
        slot.active = slot.active || ok;
        break;
    }
    case 1:
        trace("deactivate");
        p->deactivate(p);
        slot.active = false;
        break;
    case 2:
        trace("start_processing");
        if (p->start_processing(p) != slot.active) fail("start_processing answered otherwise than the state");
        break;
    case 3:
        trace("stop_processing");
        p->stop_processing(p);
        break;
    case 4:
        trace("reset");
        p->reset(p);
        break;
    case 5:
    case 6:
    case 7: process(s, slot); break;
    case 8: {
        const std::string id = anyExtensionId(s);
        const bool null = s.byte() % 8 == 0;
        trace("get_extension");
        const void* found = p->get_extension(p, null ? nullptr : id.c_str());
        const bool ours = !null && (id == clap_abi::kAudioPortsId || id == clap_abi::kTailId);
        if (bool(found) != ours) fail("get_extension(\"%s\") answered %p", null ? "(null)" : id.c_str(), found);
        break;
    }
    case 9: {
        const auto* ports = static_cast<const clap_plugin_audio_ports*>(p->get_extension(p, clap_abi::kAudioPortsId));
        const bool isInput = s.byte() % 2;
        const std::uint32_t index = s.byte() % 3 == 0 ? s.next<std::uint32_t>() : s.byte() % 2;
        trace("audio ports %u %s", unsigned(index), isInput ? "in" : "out");
        if (ports->count(p, isInput) != 1) fail("not one port each way");
        auto info = std::make_unique<clap_audio_port_info>();  // exactly as large as the record
        const bool got = ports->get(p, index, isInput, s.byte() % 8 == 0 ? nullptr : info.get());
        if (got && (index != 0 || info->channel_count != 2)) fail("port %u: %u channels", unsigned(index), unsigned(info->channel_count));
        break;
    }
    case 10: {
        const auto* tail = static_cast<const clap_plugin_tail*>(p->get_extension(p, clap_abi::kTailId));
        trace("tail, on_main_thread");
        if (tail->get(p) < 128) fail("a tail shorter than 128 frames");
        p->on_main_thread(p);
        break;
    }
    default:
        trace("destroy");
        slot.destroy();
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tracing = std::getenv("WIREVOICE_FUZZ_TRACE") != nullptr;
    static host::ClapModule module(WIREVOICE_CLAP_PATH);
    factory = module.factory();
    if (!factory) fail("%s", module.error().c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Slot slots[2];
    playScript(data, size, slots, play);
    for (Slot& slot : slots)
        if (slot.plugin) slot.destroy();
    if (!hostTable.extensionsAsked.empty() || hostTable.restartRequests || hostTable.processRequests ||
        hostTable.callbackRequests)
        fail("the plug-in asked something of the host");
    return 0;
}
