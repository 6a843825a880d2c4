// wirevoice render IN OUT: the whole file through the plug-in, block by
// block, as a host would play it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "audio_file.h"
#include "commands.h"
#include "effect_host.h"
#include "failure.h"
#include "options.h"
#include "progress.h"
#include "temp_file.h"

namespace cli {

const char* const kRenderUsage =
    "usage: wirevoice render [options] IN OUT\n"
    "Runs the audio file IN through the Wirevoice plug-in and writes OUT.\n"
    "OUT keeps IN's sample rate, takes its format from its extension (.wav,\n"
    ".flac, .aiff, .ogg, ...) and IN's sample type where that format holds it.\n"
    "A mono file feeds both inputs and the left output is written. '-' reads\n"
    "standard input or writes standard output (au or raw only).\n"
    "\n"
    "  --plugin PATH   another VST 2 plug-in library, or a VST 3 bundle or module\n"
    "                  (PATH.vst3) (default: the Wirevoice.so that belongs to\n"
    "                  this program)\n"
    "  --block N       frames per processing call, 1 to 1048576 (default 512)\n"
    "  --float         write 32-bit float samples\n"
    "  --format EXT    the output format by extension name, for '-' or an OUT\n"
    "                  without one (e.g. --format au)\n"
    "  --quiet         no progress bar\n"
    "  --help          this text\n";

namespace {

constexpr long kMaxBlockFrames = 1L << 20;
constexpr VstInt32 kMaxPluginChannels = 64;

struct RenderRequest {
    std::string input, output, pluginPath, formatName;
    VstInt32 blockFrames = 512;
    bool wantFloat = false;
    bool quiet = false;
};

RenderRequest readRequest(const Args& args)
{
    const ParsedOptions options = parseOptions(
        args, {{"plugin", true}, {"block", true}, {"float", false}, {"format", true}, {"quiet", false}, {"help", false}});
    RenderRequest request;
    if (options.has("help")) return request;
    if (options.operands.size() != 2)
        throw usageError(options.operands.size() < 2 ? "render needs an input and an output file"
                                                     : "render takes one input and one output file");
    request.input = options.operands[0];
    request.output = options.operands[1];
    request.pluginPath = options.value("plugin");
    request.formatName = options.value("format");
    if (options.has("block"))
        request.blockFrames = VstInt32(parseWholeNumber("--block", options.value("block"), 1, kMaxBlockFrames));
    request.wantFloat = options.has("float");
    request.quiet = options.has("quiet");
    if (options.has("plugin") && request.pluginPath.empty()) throw usageError("--plugin needs a path");
    return request;
}

int outputFormatFor(const RenderRequest& request, const AudioInput& in)
{
    int named = 0;
    if (!request.formatName.empty()) {
        named = formatForExtension(extensionOf("out." + request.formatName));
        if (!named) throw usageError("--format " + request.formatName + " is no format this program knows");
    } else if (request.output == "-") {
        named = in.info().format & SF_FORMAT_TYPEMASK;
    } else {
        named = formatForExtension(extensionOf(request.output));
        if (!named)
            throw usageError("cannot tell the output format from the name " + request.output +
                             "; end it in .wav, .flac, .aiff, .ogg, ... or give --format");
    }
    const SF_INFO& info = in.info();
    const int format = chooseOutputFormat(named, info.format, request.wantFloat, info.channels, info.samplerate);
    if (request.output == "-" && !streamsToPipe(format))
        throw usageError(majorFormatName(format) + " cannot be written to standard output; use --format au or --format raw");
    return format;
}

void refuseSameFile(const AudioInput& in, const std::string& output)
{
    struct stat st;
    const bool exists = output == "-" ? fstat(STDOUT_FILENO, &st) == 0 : stat(output.c_str(), &st) == 0;
    if (exists && S_ISREG(st.st_mode) && in.isFile(st.st_dev, st.st_ino))
        throw Failure((output == "-" ? std::string("standard output") : output) +
                      " is the input file; write the output to another file");
}

// The plug-in's inputs and outputs, as the host's own buffers.
class ChannelBuffers {
public:
    ChannelBuffers(VstInt32 count, VstInt32 frames)
        : planes_(std::size_t(count), std::vector<float>(std::size_t(frames))), pointers_(std::size_t(count))
    {
        for (std::size_t c = 0; c < planes_.size(); ++c) pointers_[c] = planes_[c].data();
    }
    float** pointers() { return pointers_.data(); }
    std::vector<float>& plane(std::size_t c) { return planes_[c]; }
    std::size_t count() const { return planes_.size(); }

private:
    std::vector<std::vector<float>> planes_;
    std::vector<float*> pointers_;
};

void checkCanRender(EffectHost& host, int fileChannels)
{
    const int numInputs = host.inputCount(), numOutputs = host.outputCount();
    const std::string& path = host.path();
    if (!host.canProcessReplacing())
        throw Failure("plug-in " + path + " cannot process replacing, which this host needs");
    if (numInputs < 1 || numOutputs < fileChannels || numInputs > kMaxPluginChannels ||
        numOutputs > kMaxPluginChannels)
        throw Failure("plug-in " + path + " has " + std::to_string(numInputs) + " inputs and " +
                      std::to_string(numOutputs) + " outputs, which cannot take a file of " +
                      std::to_string(fileChannels) + " channel(s)");
    if (fileChannels == 2 && numInputs < 2)
        throw Failure("plug-in " + path + " has one input, which cannot take a stereo file");
}

// Frames read and written at a time: a whole number of blocks, so that the
// effect still sees every block of blockFrames frames, with few system calls
// for the file's reading and writing.
constexpr sf_count_t kChunkTargetFrames = 1 << 16;

// Renders everything from in to out through the switched-on effect; the
// temporary file behind out, if any, is written to disk as the render goes.
void renderBlocks(EffectHost& host, AudioInput& in, AudioOutput& out, TempFile* temp, VstInt32 blockFrames,
                  Progress& progress)
{
    const int channels = in.info().channels;
    ChannelBuffers inputs(host.inputCount(), blockFrames), outputs(host.outputCount(), blockFrames);
    const sf_count_t chunkFrames = blockFrames * std::max<sf_count_t>(1, kChunkTargetFrames / blockFrames);
    std::vector<float> interleaved(std::size_t(chunkFrames) * std::size_t(channels));
    std::int64_t done = 0;
    for (;;) {
        const sf_count_t chunk = in.read(interleaved.data(), chunkFrames);
        if (chunk == 0) break;
        for (sf_count_t at = 0; at < chunk; at += blockFrames) {
            const sf_count_t frames = std::min<sf_count_t>(blockFrames, chunk - at);
            float* const block = interleaved.data() + std::size_t(at) * std::size_t(channels);
            // A mono file feeds every input; further inputs of a stereo file stay silent.
            for (std::size_t c = 0; c < inputs.count(); ++c) {
                float* const plane = inputs.plane(c).data();
                const int source = channels == 1 ? 0 : int(c);
                if (source < channels)
                    for (sf_count_t i = 0; i < frames; ++i) plane[i] = block[i * channels + source];
                else
                    std::fill(plane, plane + frames, 0.0f);
            }
            host.process(inputs.pointers(), outputs.pointers(), VstInt32(frames));
            for (int c = 0; c < channels; ++c) {
                const float* const plane = outputs.plane(std::size_t(c)).data();
                for (sf_count_t i = 0; i < frames; ++i) block[i * channels + c] = plane[i];
            }
        }
        out.write(interleaved.data(), chunk);
        if (temp) temp->startWriteback();
        done += chunk;
        progress.update(done);
    }
}

}  // namespace

int renderCommand(const Args& args)
{
    const RenderRequest request = readRequest(args);
    if (request.input.empty()) {
        std::fputs(kRenderUsage, stdout);
        return 0;
    }

    if (request.input == "-" && isatty(STDIN_FILENO))
        throw usageError("standard input is a terminal; pipe an audio file in or name one");
    if (request.output == "-" && isatty(STDOUT_FILENO))
        throw usageError("standard output is a terminal; pipe it on or name an output file");
    AudioInput in(request.input);
    const SF_INFO& info = in.info();
    if (info.channels > 2)
        throw Failure(in.name() + " has " + std::to_string(info.channels) +
                      " channels; wirevoice takes mono and stereo files only");
    refuseSameFile(in, request.output);
    const std::string target = request.output == "-" ? "-" : resolveOutputPath(request.output);
    const int format = outputFormatFor(request, in);

    EffectHost host(request.pluginPath.empty() ? defaultPluginPath() : request.pluginPath);
    checkCanRender(host, info.channels);

    // The output exists only as a temporary file until the render succeeded.
    std::unique_ptr<TempFile> temp;
    if (target != "-") temp = std::make_unique<TempFile>(target);
    const int fd = temp ? temp->fd() : STDOUT_FILENO;
    AudioOutput out(fd, target == "-" ? "standard output" : request.output, format, info.channels, info.samplerate);

    // The host's order: rate and block size, switch on, process, switch off.
    host.start(float(info.samplerate), request.blockFrames);
    const bool lengthKnown = info.frames > 0 && info.frames < SF_COUNT_MAX;
    Progress progress(!request.quiet, lengthKnown ? info.frames : 0, info.samplerate);
    renderBlocks(host, in, out, temp.get(), request.blockFrames, progress);
    host.stop();
    host.close();

    out.finish();
    if (temp) temp->commit();
    progress.finish();
    if (out.clippedSamples() > 0 && !request.quiet)
        std::fprintf(stderr, "wirevoice: %lld samples were beyond full scale and were clipped\n",
                     out.clippedSamples());
    return 0;
}

}  // namespace cli
