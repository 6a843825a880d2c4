// Runs a raw stereo file through a VST 2 plug-in, a VST 3 bundle or module
// (a path ending in .vst3) or a CLAP module (.clap) the way a host drives an insert effect, and writes
// what comes out:
//     wirevoice-raw-render PLUGIN RATE_HZ IN.f32 OUT.f32 [BLOCK_FRAMES...]
// Both files hold interleaved left and right 32-bit floats in the machine's
// byte order. ffmpeg converts a float WAV file to one and back without
// changing a sample:
//     ffmpeg -i IN.wav -f f32le -c:a pcm_f32le IN.f32
//     ffmpeg -f f32le -ar RATE_HZ -ac 2 -i OUT.f32 -c:a pcm_f32le OUT.wav
// sox does not: it holds samples as 32-bit integers inside, which rounds
// away the low bits of quiet float samples whatever its options. The blocks
// cycle through the given sizes (default 512 frames).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "clap_effect.h"
#include "clap_module.h"
#include "plugin_library.h"
#include "vst3_effect.h"
#include "vst3_module.h"

namespace {

// The plug-in may call this while its entry is still running, to ask which VST version the host
// speaks; 2400 stands for VST 2.4. Every other question is answered with 0.
VstIntPtr VSTCALLBACK answerVersion(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Samples are appended to the vector. fread counts whole floats, so one to three bytes left over
// at the end of the file are not taken in.
bool readFile(const char* path, std::vector<float>& samples)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    float chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, sizeof(float), 4096, f)) > 0) samples.insert(samples.end(), chunk, chunk + n);
    // A count of 0 ends the loop both at the end of the file and on a read error; ferror tells the
    // two apart.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool writeFile(const char* path, const std::vector<float>& samples)
{
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool written = std::fwrite(samples.data(), sizeof(float), samples.size(), f) == samples.size();
    // fclose comes first so that the file is closed after a short write too. Its result counts
    // because buffered data may reach the disk only here, and a full disk then shows up as a
    // failed close.
    return std::fclose(f) == 0 && written;
}

// Returns the exit status 1, so a caller can report and leave in one statement. Wrong usage gives
// 2 in main instead.
int fail(const std::string& why)
{
    std::fprintf(stderr, "wirevoice-raw-render: %s\n", why.c_str());
    return 1;
}

// forEachBlock is main's loop over the blocks; it is handed the call that processes one block, so
// both plug-in formats see the same division of the input.
template <class ForEachBlock>
int renderVst2(const char* path, float rateHz, VstInt32 maxBlock, ForEachBlock forEachBlock)
{
    // The library object has to outlive the last call on the effect, whose code lives in it.
    host::PluginLibrary library(path);
    if (!library.loaded()) return fail(library.error());
    host::PluginEntry entry = library.entry();
    if (!entry) return fail(std::string("no entry in ") + path);
    AEffect* effect = entry(answerVersion);
    if (!effect) return fail("the entry gave no effect");
    auto dispatch = [effect](VstInt32 opcode, VstIntPtr value = 0, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, 0, value, nullptr, opt);
    };
    // VST 2 expects the rate and block size while the effect is switched off, so both come before
    // effMainsChanged with 1. The block size is the largest that will be passed; smaller blocks
    // are allowed.
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, rateHz);
    dispatch(effSetBlockSize, maxBlock);
    dispatch(effMainsChanged, 1);
    forEachBlock([effect](float** inputs, float** outputs, VstInt32 n) {
        effect->processReplacing(effect, inputs, outputs, n);
    });
    dispatch(effMainsChanged, 0);
    dispatch(effClose);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: wirevoice-raw-render PLUGIN RATE_HZ IN.f32 OUT.f32 [BLOCK_FRAMES...]\n");
        return 2;
    }
    const float rateHz = std::strtof(argv[2], nullptr);
    std::vector<VstInt32> blocks;
    for (int i = 5; i < argc; ++i) blocks.push_back(VstInt32(std::atoi(argv[i])));
    if (blocks.empty()) blocks.push_back(512);
    if (*std::min_element(blocks.begin(), blocks.end()) < 1) return fail("block sizes must be positive");

    std::vector<float> interleaved;
    if (!readFile(argv[3], interleaved)) return fail(std::string("cannot read ") + argv[3]);
    const std::size_t frames = interleaved.size() / 2;
    std::vector<float> left(frames), right(frames), outLeft(frames), outRight(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = interleaved[2 * i];
        right[i] = interleaved[2 * i + 1];
    }

    // The block sizes, cycled through until every frame is done.
    auto forEachBlock = [&](auto&& processBlock) {
        std::size_t next = 0;
        for (std::size_t at = 0; at < frames; next = (next + 1) % blocks.size()) {
            const VstInt32 n = VstInt32(std::min<std::size_t>(std::size_t(blocks[next]), frames - at));
            float* inputs[2] = {left.data() + at, right.data() + at};
            float* outputs[2] = {outLeft.data() + at, outRight.data() + at};
            processBlock(inputs, outputs, n);
            at += std::size_t(n);
        }
    };
    const VstInt32 maxBlock = *std::max_element(blocks.begin(), blocks.end());

    if (host::isVst3Path(argv[1])) {
        host::Vst3Module module(argv[1]);
        if (!module.factory()) return fail(module.error());
        host::Vst3Effect effect(module.factory());
        if (!effect.configure(double(rateHz), maxBlock) || !effect.start()) return fail(effect.error());
        bool processed = true;
        forEachBlock([&](float** inputs, float** outputs, VstInt32 n) {
            processed = effect.process(inputs, outputs, n) == vst3::kResultOk && processed;
        });
        if (!processed) return fail("a process call failed");
    } else if (host::isClapPath(argv[1])) {
        host::ClapModule module(argv[1]);
        if (!module.factory()) return fail(module.error());
        host::ClapEffect effect(module.factory());
        if (!effect.ready() || !effect.start(double(rateHz), std::uint32_t(maxBlock))) return fail(effect.error());
        bool processed = true;
        forEachBlock([&](float** inputs, float** outputs, VstInt32 n) {
            processed = host::processSucceeded(effect.process(inputs, outputs, std::uint32_t(n))) && processed;
        });
        if (!processed) return fail("a process call failed");
    } else {
        const int status = renderVst2(argv[1], rateHz, maxBlock, forEachBlock);
        if (status != 0) return status;
    }

    for (std::size_t i = 0; i < frames; ++i) {
        interleaved[2 * i] = outLeft[i];
        interleaved[2 * i + 1] = outRight[i];
    }
    if (!writeFile(argv[4], interleaved)) return fail(std::string("cannot write ") + argv[4]);
    return 0;
}
