// A careless or hostile host, driven by libFuzzer: each input is a script of
// host calls played on fresh instances of the built module, only through its
// entry and record. The module is built with ASan, UBSan and coverage, so a
// crash, an out-of-bounds access or undefined behaviour anywhere in it ends
// the run; on top of that every call is checked here:
//
// - a text the effect writes stays within the host's buffer for that code
//   (guard bytes past the limit, poisoned for ASan) and ends with a zero;
// - a text the host passes in is only read, up to its zero;
// - processReplacing writes every output sample, leaves separate inputs
//   alone, and its output is always finite: the quantiser maps a non-finite
//   or huge high-pass value to level 0, so the low-pass sections only ever
//   see steps between -2 and 127/64, whatever the input (NaN and infinities
//   included), and a stable low-pass cannot leave the finite range;
// - the accumulating process call touches no sample.
//
// Script format (multi-byte values in the machine's order, little-endian
// here; a script that runs out reads zeros): per call one byte picks one of
// two instance slots, an empty slot first reads the host's version answer
// and calls main, then one byte picks the call (byte % 10) and the call
// reads its own arguments; see play(). make_seeds.py writes the seeds.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "plugin_host.h"

namespace {

using namespace fuzz;

VstInt32 anyIndex(Script& s)
{
    switch (s.byte() % 4) {
    case 0: return 0;
    case 1: return -1;
    case 2: return VstInt32(s.byte());
    default: return s.next<VstInt32>();
    }
}

VstIntPtr anyValue(Script& s)
{
    switch (s.byte() % 4) {
    case 0: return 0;
    case 1: return 1;
    case 2: return -VstIntPtr(s.byte());
    default: return s.next<VstIntPtr>();
    }
}

// --- the host's buffers ---------------------------------------------------

enum class Use { none, textOut, textIn, structOut };

struct HostBuffer {
    std::size_t bytes;
    Use use;
};

// What hosts pass for each code; codes without a known size get a generous
// buffer, which an effect that ignores the pointer must leave alone too.
HostBuffer bufferFor(VstInt32 opcode)
{
    switch (opcode) {
    case effGetProgramName:
    case effGetProgramNameIndexed: return {kVstMaxProgNameLen, Use::textOut};
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName: return {kVstMaxParamStrLen, Use::textOut};
    case effGetEffectName: return {kVstMaxEffectNameLen, Use::textOut};
    case effGetVendorString: return {kVstMaxVendorStrLen, Use::textOut};
    case effGetProductString:
    case effShellGetNextPlugin: return {kVstMaxProductStrLen, Use::textOut};
    case effGetErrorText: return {256, Use::textOut};
    case effSetProgramName:
    case effString2Parameter:
    case effCanDo: return {0, Use::textIn};
    case effGetInputProperties:
    case effGetOutputProperties: return {128, Use::structOut};  // pin properties
    case effGetParameterProperties: return {152, Use::structOut};
    default: return {256, Use::none};
    }
}

constexpr std::size_t kGuardBytes = 32;
constexpr unsigned char kFill = 0xA5;  // not a character any text would hold
constexpr unsigned char kGuard = 0xC3;

// A buffer of the host's size with guard bytes behind it. The guard is
// poisoned, so ASan stops at the access itself; the bytes are checked too.
class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t bytes) : bytes_(bytes), data_(new unsigned char[bytes + kGuardBytes])
    {
        std::memset(data_.get(), kFill, bytes);
        std::memset(data_.get() + bytes, kGuard, kGuardBytes);
        ASAN_POISON_MEMORY_REGION(data_.get() + bytes, kGuardBytes);
    }
    ~GuardedBuffer() { ASAN_UNPOISON_MEMORY_REGION(data_.get() + bytes_, kGuardBytes); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    void* get() { return data_.get(); }

    void check(VstInt32 opcode, Use use)
    {
        ASAN_UNPOISON_MEMORY_REGION(data_.get() + bytes_, kGuardBytes);
        for (std::size_t i = 0; i < kGuardBytes; ++i)
            if (data_[bytes_ + i] != kGuard)
                fail("opcode %d wrote byte %zu of a %zu-byte buffer", int(opcode), bytes_ + i, bytes_);
        ASAN_POISON_MEMORY_REGION(data_.get() + bytes_, kGuardBytes);
        if (use != Use::textOut) return;
        const bool written = std::any_of(data_.get(), data_.get() + bytes_,
                                         [](unsigned char b) { return b != kFill; });
        if (written && !std::memchr(data_.get(), 0, bytes_))
            fail("opcode %d wrote a text without a zero within %zu bytes", int(opcode), bytes_);
    }

private:
    std::size_t bytes_;
    std::unique_ptr<unsigned char[]> data_;
};

// --- the host -------------------------------------------------------------

VstIntPtr versionAnswer = 2400;

VstIntPtr VSTCALLBACK fuzzHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    if (opcode == audioMasterVersion) return versionAnswer;
    if (opcode == audioMasterUpdateDisplay) return 1;
    return 0;
}

host::PluginEntry pluginEntry = nullptr;

// --- the calls ------------------------------------------------------------

struct Slot {
    AEffect* effect = nullptr;
};

void dispatch(Script& s, Slot& slot, VstInt32 opcode)
{
    const VstInt32 index = anyIndex(s);
    VstIntPtr value = anyValue(s);
    const float opt = anyFloat(s);
    const bool nullPointer = s.byte() % 4 == 0;
    const HostBuffer kind = bufferFor(opcode);

    std::vector<char> text;  // a host's own text: exactly its length, read-only
    if (kind.use == Use::textIn) {
        const std::size_t length = s.byte() % 64;
        for (std::size_t i = 0; i < length; ++i) text.push_back(char(1 + s.byte() % 255));
        text.push_back('\0');
    }
    const std::vector<char> textBefore = text;
    GuardedBuffer buffer(kind.bytes);
    GuardedBuffer second(256);
    if (opcode == effSetSpeakerArrangement || opcode == effGetSpeakerArrangement)
        value = reinterpret_cast<VstIntPtr>(second.get());  // these pass a pointer in value
    if (opcode == effSetChunk) value = VstIntPtr(std::size_t(value) % (kind.bytes + 1));

    void* ptr = nullptr;
    if (!nullPointer) ptr = kind.use == Use::textIn ? static_cast<void*>(text.data()) : buffer.get();
    trace("dispatcher %d index %d value %lld opt %g ptr %s", int(opcode), int(index),
          static_cast<long long>(value), double(opt),
          !ptr ? "null" : kind.use == Use::textIn ? text.data() : "buffer");
    slot.effect->dispatcher(slot.effect, opcode, index, value, ptr, opt);
    if (opcode == effClose) {
        slot.effect = nullptr;  // the record went with the instance
        return;
    }
    buffer.check(opcode, kind.use);
    second.check(opcode, Use::none);
    if (text != textBefore) fail("opcode %d changed the host's text", int(opcode));
}

struct Block {
    explicit Block(VstInt32 frames)
        : n(std::size_t(std::max(frames, 0))), inL(new float[n]), inR(new float[n]),
          outL(new float[n]), outR(new float[n])
    {
    }
    std::size_t n;
    std::unique_ptr<float[]> inL, inR, outL, outR;
};

void processReplacing(Script& s, Slot& slot)
{
    const VstInt32 frames = anyFrameCount(s);
    const bool inPlace = s.byte() % 3 == 0;
    Block b(frames);
    const bool finiteLeft = fillSignal(s, b.inL.get(), frames);
    const bool finiteIn = fillSignal(s, b.inR.get(), frames) && finiteLeft;
    const float unwritten = std::numeric_limits<float>::quiet_NaN();
    std::fill_n(b.outL.get(), b.n, unwritten);
    std::fill_n(b.outR.get(), b.n, unwritten);
    const std::vector<float> inL = copyOf(b.inL.get(), b.n), inR = copyOf(b.inR.get(), b.n);

    trace("processReplacing %d frames%s", int(frames), inPlace ? " in place" : "");
    float* inputs[2] = {b.inL.get(), b.inR.get()};
    float* outputs[2] = {b.outL.get(), b.outR.get()};
    slot.effect->processReplacing(slot.effect, inputs, inPlace ? inputs : outputs, frames);

    float* const* out = inPlace ? inputs : outputs;
    for (std::size_t i = 0; i < b.n; ++i)
        for (int c = 0; c < 2; ++c)
            if (!std::isfinite(out[c][i]))
                fail("processReplacing gave %g in channel %d, frame %zu of %d (%s input)",
                     double(out[c][i]), c, i, int(frames), finiteIn ? "finite" : "non-finite");
    if (!inPlace && (!sameBits(inL, b.inL.get()) || !sameBits(inR, b.inR.get())))
        fail("processReplacing wrote into its inputs");
}

void process(Script& s, Slot& slot)
{
    const VstInt32 frames = anyFrameCount(s);
    Block b(frames);
    fillSignal(s, b.inL.get(), frames);
    fillSignal(s, b.inR.get(), frames);
    fillSignal(s, b.outL.get(), frames);
    fillSignal(s, b.outR.get(), frames);
    const std::vector<float> before[4] = {copyOf(b.inL.get(), b.n), copyOf(b.inR.get(), b.n),
                                          copyOf(b.outL.get(), b.n), copyOf(b.outR.get(), b.n)};
    trace("process %d frames", int(frames));
    float* inputs[2] = {b.inL.get(), b.inR.get()};
    float* outputs[2] = {b.outL.get(), b.outR.get()};
    slot.effect->process(slot.effect, inputs, outputs, frames);
    const float* after[4] = {b.inL.get(), b.inR.get(), b.outL.get(), b.outR.get()};
    for (int k = 0; k < 4; ++k)
        if (!sameBits(before[k], after[k])) fail("the accumulating process call changed a sample");
}

void play(Script& s, Slot& slot)
{
    if (!slot.effect) {
        versionAnswer = s.byte() % 16 == 0 ? 0 : 2400;
        slot.effect = pluginEntry(fuzzHost);
        trace("main (host version %d): %s", int(versionAnswer), slot.effect ? "record" : "null");
        if (!slot.effect && versionAnswer != 0) fail("main gave no record");
        if (!slot.effect) return;
    }
    AEffect* e = slot.effect;
    switch (s.byte() % 10) {
    case 0:
    case 1: dispatch(s, slot, VstInt32(s.byte() % 96) - 5); break;  // every code from -5 to 90
    case 2: {
        const VstInt32 index = anyIndex(s);
        const float value = anyFloat(s);
        trace("setParameter %d %g", int(index), double(value));
        e->setParameter(e, index, value);
        break;
    }
    case 3: {
        const VstInt32 index = anyIndex(s);
        trace("getParameter %d", int(index));
        e->getParameter(e, index);
        break;
    }
    case 4:
    case 5: processReplacing(s, slot); break;
    case 6: process(s, slot); break;
    case 7: {  // a new rate, taken up when the host switches on
        const float rateHz = anySampleRate(s);
        trace("sample rate %.9g, switch on", double(rateHz));
        e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, rateHz);
        e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
        break;
    }
    case 8: {
        const VstIntPtr value = anyValue(s);
        trace("switch %s", value ? "on" : "off");
        e->dispatcher(e, effMainsChanged, 0, value, nullptr, 0.0f);
        break;
    }
    default:
        trace("close");
        e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
        slot.effect = nullptr;
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tracing = std::getenv("WIREVOICE_FUZZ_TRACE") != nullptr;
    static const host::PluginLibrary library(test::pluginPath());
    if (!library.loaded()) fail("%s", library.error().c_str());
    pluginEntry = library.entry();
    if (!pluginEntry) fail("no entry in %s", test::pluginPath().c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Slot slots[2];
    playScript(data, size, slots, play);
    for (Slot& slot : slots)
        if (slot.effect) slot.effect->dispatcher(slot.effect, effClose, 0, 0, nullptr, 0.0f);
    return 0;
}
