// wirevoice render IN OUT: the whole file through the plug-in, block by
// block, as a host would play it; and the command line of the batch form
// (wirevoice render --out-dir DIR IN..., in batch_render.cpp).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "audio_file.h"
#include "batch_render.h"
#include "commands.h"
#include "effect_host.h"
#include "failure.h"
#include "host_habits.h"
#include "options.h"
#include "progress.h"
#include "render_file.h"
#include "temp_file.h"

namespace cli {

// The block range and its default are written out by hand here; they have to follow
// kMaxBlockFrames and the 512 in RenderJob when either changes.
const char* const kRenderUsage =
    "usage: wirevoice render [options] IN OUT\n"
    "       wirevoice render [options] --out-dir DIR IN...\n"
    "Runs the audio file IN through the Wirevoice plug-in and writes OUT.\n"
    "OUT keeps IN's sample rate and takes its format from its extension (.wav,\n"
    ".flac, .aiff, .ogg, .mp3, ...); 16-, 24-bit and float samples stay what they\n"
    "are where the format holds them, compressed and 8-bit ones become 16-bit.\n"
    "A mono file feeds both inputs and the left output is written. '-' reads\n"
    "standard input or writes standard output (au or raw only).\n"
    "With --out-dir, every IN (a folder: every audio file in it) is rendered\n"
    "into DIR under its own name, several at a time.\n"
    "\n"
    "  --plugin PATH   another VST 2 plug-in library, a VST 3 bundle or module\n"
    "                  (PATH.vst3) or a CLAP module (PATH.clap) (default: the\n"
    "                  Wirevoice.so that belongs to this program)\n"
    "  --block N       frames per processing call, 1 to 1048576 (default 512)\n"
    "  --float         write 32-bit float samples\n"
    "  --ftz           process with flush-to-zero and denormals-are-zero set, as\n"
    "                  most hosts' processing threads run\n"
    "  --preroll N     run N frames of silence through the effect before IN, as a\n"
    "                  host does before an export (default 0)\n"
    "  --format EXT    the output format by extension name, for '-' or an OUT\n"
    "                  without one (e.g. --format au); with --out-dir, every\n"
    "                  output's, its name then ending in .EXT\n"
    "  --out-dir DIR   render many files into DIR (made if missing)\n"
    "  -j, --jobs N    files rendered at a time with --out-dir (default: one\n"
    "                  per processor core)\n"
    "  --recursive     with --out-dir, the subfolders of a folder too, their\n"
    "                  structure kept under DIR\n"
    "  --quiet         no progress bar and no notes\n"
    "  --help          this text\n";

namespace {

// 1048576 frames, the upper bound renderCommand gives to parseWholeNumber, so a block size from
// the command line fits a VstInt32.
constexpr long kMaxBlockFrames = 1L << 20;
constexpr long kMaxJobs = 1024;

// "-j 4" and "-j4" as "--jobs 4".
Args withLongJobs(const Args& args)
{
    // Rewriting the short form first means the option table needs one entry, "jobs". "-j" alone
    // becomes "--jobs" and leaves its number as the next argument, while "-j4" becomes the single
    // argument "--jobs=4".
    Args out;
    for (const std::string& a : args) {
        // From "--" on, the arguments are copied unchanged, the "--" included, so that a file
        // called "-j4" after it keeps its name.
        if (a == "--") {
            // The address of a gives its index, which holds because the loop runs over args itself
            // by reference and not over copies.
            out.insert(out.end(), args.begin() + (&a - args.data()), args.end());
            break;
        }
        if (a == "-j") out.push_back("--jobs");
        else if (a.rfind("-j", 0) == 0 && a.size() > 2) out.push_back("--jobs=" + a.substr(2));
        else out.push_back(a);
    }
    return out;
}

// Bounds the memory of ChannelBuffers: at the largest block of 1048576 frames, 64 planes of 4-byte
// floats already take 256 MiB for one direction.
constexpr VstInt32 kMaxPluginChannels = 64;

// Picks the container in order of precedence: --format, then the input's own container when
// writing to standard output, then the extension of the output name. The sample type within it is
// left to chooseOutputFormat. Throws a usage error when the name gives no format or when the
// chosen one cannot go down a pipe.
OutputChoice outputFormatFor(const RenderJob& job, const AudioInput& in)
{
    // 0 stands for an unknown format, in the results of formatForExtension too.
    int named = 0;
    if (!job.formatName.empty()) {
        // The made-up stem lets --format go through the same extension lookup as a file name: "au"
        // is looked up as "out.au".
        named = formatForExtension(extensionOf("out." + job.formatName));
        if (!named) throw usageError("--format " + job.formatName + " is no format this program knows");
    } else if (job.output == "-") {
        // The mask keeps the container and drops the sample type, which chooseOutputFormat gets
        // separately from info.format.
        named = in.info().format & SF_FORMAT_TYPEMASK;
    } else {
        named = formatForExtension(extensionOf(job.output));
        if (!named)
            throw usageError("cannot tell the output format from the name " + job.output +
                             "; end it in .wav, .flac, .aiff, .ogg, ... or give --format");
    }
    const SF_INFO& info = in.info();
    const OutputChoice choice = chooseOutputFormat(named, info.format, job.wantFloat, info.channels, info.samplerate);
    // Tested on the final choice, so it covers both a --format value and a container taken over
    // from the input.
    if (job.output == "-" && !streamsToPipe(choice.format))
        throw usageError(majorFormatName(choice.format) +
                         " cannot be written to standard output; use --format au or --format raw");
    return choice;
}

// Compares device and inode instead of names, so another path, a hard link or a symbolic link to
// the input is caught as well. An output that does not exist yet passes.
void refuseSameFile(const AudioInput& in, const std::string& output)
{
    struct stat st;
    // For "-" the descriptor itself is examined, since standard output may be redirected into a
    // file. Pipes and devices then pass through the S_ISREG test below.
    const bool exists = output == "-" ? fstat(STDOUT_FILENO, &st) == 0 : stat(output.c_str(), &st) == 0;
    if (exists && S_ISREG(st.st_mode) && in.isFile(st.st_dev, st.st_ino))
        throw Failure((output == "-" ? std::string("standard output") : output) +
                      " is the input file; write the output to another file");
}

// The plug-in's inputs and outputs, as the host's own buffers.
class ChannelBuffers {
public:
    // Every plane starts as zeros, which runSilence depends on for its input.
    ChannelBuffers(VstInt32 count, VstInt32 frames)
        : planes_(std::size_t(count), std::vector<float>(std::size_t(frames))), pointers_(std::size_t(count))
    {
        // The pointers lead into the planes' own storage, so a plane must not be resized after
        // this, and a copied object would still point into the original's planes.
        for (std::size_t c = 0; c < planes_.size(); ++c) pointers_[c] = planes_[c].data();
    }
    float** pointers() { return pointers_.data(); }
    std::vector<float>& plane(std::size_t c) { return planes_[c]; }
    std::size_t count() const { return planes_.size(); }

private:
    std::vector<std::vector<float>> planes_;
    std::vector<float*> pointers_;
};

// Runs before the output is created and before the effect is started. It guarantees what
// renderBlocks relies on: at least one input, and an output plane for each channel of the file. A
// mono file may go to a plug-in with more inputs and outputs.
void checkCanRender(EffectHost& host, int fileChannels)
{
    const int numInputs = host.inputCount(), numOutputs = host.outputCount();
    const std::string& path = host.path();
    if (!host.canProcessReplacing())
        throw Failure("plug-in " + path + " cannot process replacing, which this host needs");
    // Outputs beyond the file's channels are allowed, as renderBlocks drops them; too few are not,
    // as a file channel would have no plane to be read from.
    if (numInputs < 1 || numOutputs < fileChannels || numInputs > kMaxPluginChannels ||
        numOutputs > kMaxPluginChannels)
        throw Failure("plug-in " + path + " has " + std::to_string(numInputs) + " inputs and " +
                      std::to_string(numOutputs) + " outputs, which cannot take a file of " +
                      std::to_string(fileChannels) + " channel(s)");
    // A plug-in with one input and two outputs gets past the test above, but the right channel of
    // a stereo file would have nowhere to go.
    if (fileChannels == 2 && numInputs < 2)
        throw Failure("plug-in " + path + " has one input, which cannot take a stereo file");
}

// Frames read and written at a time: a whole number of blocks, so that the
// effect still sees every block of blockFrames frames, with few system calls
// for the file's reading and writing.
constexpr sf_count_t kChunkTargetFrames = 1 << 16;

// Renders everything from in to out through the switched-on effect; the
// temporary file behind out, if any, is written to disk as the render goes.
std::int64_t renderBlocks(EffectHost& host, AudioInput& in, AudioOutput& out, TempFile* temp,
                          VstInt32 blockFrames, RenderWatcher& watcher)
{
    const int channels = in.info().channels;
    ChannelBuffers inputs(host.inputCount(), blockFrames), outputs(host.outputCount(), blockFrames);
    // The division rounds down to whole blocks: 512 gives 128 blocks or 65536 frames, 1000 gives
    // 65 blocks or 65000 frames. A block above 65536 divides to 0, and the max turns that into one
    // block per chunk.
    const sf_count_t chunkFrames = blockFrames * std::max<sf_count_t>(1, kChunkTargetFrames / blockFrames);
    std::vector<float> interleaved(std::size_t(chunkFrames) * std::size_t(channels));
    std::int64_t done = 0;
    for (;;) {
        // read() counts in frames, not samples, and 0 ends the render. The buffer holds
        // chunkFrames times channels floats to match.
        const sf_count_t chunk = in.read(interleaved.data(), chunkFrames);
        if (chunk == 0) break;
        for (sf_count_t at = 0; at < chunk; at += blockFrames) {
            // The last block of a short chunk is smaller: 1300 frames at a block size of 512 run
            // as 512, 512 and 276.
            const sf_count_t frames = std::min<sf_count_t>(blockFrames, chunk - at);
            // Frame offsets become sample offsets here: frame 512 of a stereo chunk starts at
            // sample 1024.
            float* const block = interleaved.data() + std::size_t(at) * std::size_t(channels);
            // A mono file feeds every input; further inputs of a stereo file stay silent.
            for (std::size_t c = 0; c < inputs.count(); ++c) {
                float* const plane = inputs.plane(c).data();
                // With a mono file the source is 0 for every input. With a stereo file, input 2
                // and up have no source and are zeroed, again for each block, so nothing an effect
                // may have left in the plane is carried on.
                const int source = channels == 1 ? 0 : int(c);
                if (source < channels)
                    for (sf_count_t i = 0; i < frames; ++i) plane[i] = block[i * channels + source];
                else
                    std::fill(plane, plane + frames, 0.0f);
            }
            host.process(inputs.pointers(), outputs.pointers(), VstInt32(frames));
            // The result goes back over the same stretch of interleaved, which is free by now
            // because the input was copied to the planes. Only the first channels outputs are
            // kept, so a mono file takes the left one.
            for (int c = 0; c < channels; ++c) {
                const float* const plane = outputs.plane(std::size_t(c)).data();
                for (sf_count_t i = 0; i < frames; ++i) block[i * channels + c] = plane[i];
            }
        }
        // Writes chunk frames and not chunkFrames: after a short read the rest of the buffer holds
        // older samples.
        out.write(interleaved.data(), chunk);
        // temp is null when the render goes to standard output.
        if (temp) temp->startWriteback();
        // Counted after the write, so the watcher hears of frames that have been handed to the
        // output. The total also becomes framesRead in renderFile, which the shortfall is worked
        // out from.
        done += chunk;
        watcher.advanced(done);
    }
    return done;
}

// Silence through the effect, its output dropped, as a host runs it before
// the file: the effect's state and the noise sequence move on as they do there.
void runSilence(EffectHost& host, std::int64_t frames, VstInt32 blockFrames)
{
    // The input planes are never filled here and keep the zeros they were built with. These
    // buffers are separate from those of renderBlocks, so the dropped output cannot reach the
    // file.
    ChannelBuffers inputs(host.inputCount(), blockFrames), outputs(host.outputCount(), blockFrames);
    // A length that is no multiple of the block ends in a partial block: 1000 frames at 512 run as
    // 512 and 488, and the file then starts on a fresh block. With 0 frames the effect is not
    // called.
    for (std::int64_t at = 0; at < frames; at += blockFrames)
        host.process(inputs.pointers(), outputs.pointers(), VstInt32(std::min<std::int64_t>(blockFrames, frames - at)));
}

// The single render's progress bar.
class BarWatcher : public RenderWatcher {
public:
    explicit BarWatcher(bool wanted) : wanted_(wanted) {}
    // The bar is built here and not in the constructor because length and rate are known only once
    // renderFile has opened the input.
    void started(std::int64_t totalFrames, int sampleRateHz) override { bar_.emplace(wanted_, totalFrames, sampleRateHz); }
    // Needs started() to have run, since bar_ is empty until then; renderFile keeps that order.
    void advanced(std::int64_t framesDone) override { bar_->update(framesDone); }
    // Not part of RenderWatcher: renderCommand calls it once renderFile has returned. Without a
    // started() there is no bar to end.
    void finish()
    {
        if (bar_) bar_->finish();
    }

private:
    bool wanted_;
    std::optional<Progress> bar_;
};

}  // namespace

// Checks come first, from cheap to costly: channels, same file, output format, then loading the
// plug-in and its channel counts. The temporary file is made after all of them, and commit() comes
// last, so whatever throws in between leaves the target name untouched.
RenderOutcome renderFile(const RenderJob& job, RenderWatcher& watcher)
{
    AudioInput in(job.input);
    const SF_INFO& info = in.info();
    if (info.channels > 2)
        throw Failure(in.name() + " has " + std::to_string(info.channels) +
                      " channels; wirevoice takes mono and stereo files only");
    refuseSameFile(in, job.output);
    // The resolved path is what the temporary file is made for; messages keep the name the user
    // typed.
    const std::string target = job.output == "-" ? "-" : resolveOutputPath(job.output);
    const OutputChoice choice = outputFormatFor(job, in);

    EffectHost host(job.pluginPath.empty() ? defaultPluginPath() : job.pluginPath);
    checkCanRender(host, info.channels);

    // The output exists only as a temporary file until the render succeeded.
    std::unique_ptr<TempFile> temp;
    // Declared before out, so temp, which supplied the descriptor, is destroyed after it.
    if (target != "-") temp = std::make_unique<TempFile>(target);
    const int fd = temp ? temp->fd() : STDOUT_FILENO;
    const std::string outName = target == "-" ? "standard output" : job.output;
    AudioOutput out(fd, outName, choice.format, info.channels, info.samplerate, in.expectedFrames());

    // The host's order: rate and block size, switch on, process, switch off.
    std::int64_t framesRead = 0;
    {
        // The braces limit the float mode's lifetime to the effect's run, from start() to close();
        // out.finish() comes after it.
        const ThreadFloatMode floatMode(job.habits.flushToZero);
        host.start(float(info.samplerate), job.blockFrames);
        // The silence runs after start() and without a restart before the file, so the state it
        // builds up carries over. Its frames are not counted in framesRead or in the progress.
        runSilence(host, job.habits.prerollFrames, job.blockFrames);
        // libsndfile may report SF_COUNT_MAX for a stream of unknown length; that and 0 both reach
        // the watcher as 0, its sign for an unknown total.
        const bool lengthKnown = info.frames > 0 && info.frames < SF_COUNT_MAX;
        watcher.started(lengthKnown ? info.frames : 0, info.samplerate);
        framesRead = renderBlocks(host, in, out, temp.get(), job.blockFrames, watcher);
        host.stop();
        host.close();
    }

    // Has to come before commit(), so that the file is complete when it takes its final name; if
    // it throws, commit() is not reached.
    out.finish();
    if (temp) temp->commit();
    RenderOutcome outcome;
    // The separator is added when both notes have text; otherwise joining them gives the one that
    // has, or an empty string.
    outcome.note = choice.note.empty() || out.note().empty() ? choice.note + out.note() : choice.note + "; " + out.note();
    outcome.clippedSamples = out.clippedSamples();
    // An input that ended early is no failure here: the output is already committed, and the
    // caller decides what to make of the text.
    outcome.cutShort = in.shortfall(framesRead);
    return outcome;
}

// Returns 0, kExitCutShort or the result of batchRender; wrong usage and failed renders leave as
// exceptions.
int renderCommand(const Args& args)
{
    // The flag says whether the option takes a value.
    const ParsedOptions options = parseOptions(withLongJobs(args), {{"plugin", true},
                                                                    {"block", true},
                                                                    {"float", false},
                                                                    {"ftz", false},
                                                                    {"preroll", true},
                                                                    {"format", true},
                                                                    {"out-dir", true},
                                                                    {"jobs", true},
                                                                    {"recursive", false},
                                                                    {"quiet", false},
                                                                    {"help", false}});
    // Answered before any other check, so --help works beside missing operands or bad values.
    if (options.has("help")) {
        std::fputs(kRenderUsage, stdout);
        return 0;
    }
    RenderJob job;
    job.pluginPath = options.value("plugin");
    job.formatName = options.value("format");
    if (options.has("block"))
        job.blockFrames = VstInt32(parseWholeNumber("--block", options.value("block"), 1, kMaxBlockFrames));
    job.wantFloat = options.has("float");
    job.habits = readHostHabits(options);
    const bool quiet = options.has("quiet");
    // An empty path would otherwise pass for "not given", and renderFile would quietly load the
    // default plug-in.
    if (options.has("plugin") && job.pluginPath.empty()) throw usageError("--plugin needs a path");

    if (options.has("out-dir")) {
        BatchRequest batch;
        batch.outDir = options.value("out-dir");
        if (batch.outDir.empty()) throw usageError("--out-dir needs a folder");
        batch.inputs = options.operands;
        if (batch.inputs.empty()) throw usageError("render --out-dir needs at least one input");
        // 0 means that --jobs was not given; it cannot be typed, as the accepted range starts at
        // 1.
        batch.jobs = options.has("jobs") ? int(parseWholeNumber("--jobs", options.value("jobs"), 1, kMaxJobs)) : 0;
        batch.recursive = options.has("recursive");
        batch.quiet = quiet;
        // Copied with input and output still empty; plug-in, format, block size and habits are the
        // settings shared by the batch.
        batch.job = job;
        return batchRender(batch);
    }
    // Refused instead of ignored, so that a forgotten --out-dir does not go unnoticed.
    for (const char* batchOnly : {"jobs", "recursive"})
        if (options.has(batchOnly)) throw usageError(std::string("--") + batchOnly + " goes with --out-dir");
    if (options.operands.size() != 2)
        throw usageError(options.operands.size() < 2 ? "render needs an input and an output file"
                                                     : "render takes one input and one output file (or --out-dir DIR)");
    job.input = options.operands[0];
    job.output = options.operands[1];
    // Without this the program would sit waiting for audio typed at the keyboard.
    if (job.input == "-" && isatty(STDIN_FILENO))
        throw usageError("standard input is a terminal; pipe an audio file in or name one");
    if (job.output == "-" && isatty(STDOUT_FILENO))
        throw usageError("standard output is a terminal; pipe it on or name an output file");

    BarWatcher watcher(!quiet);
    const RenderOutcome outcome = renderFile(job, watcher);
    // Ends the bar's line before the messages below are printed to the same stream.
    watcher.finish();
    // Messages go to standard error because standard output may be carrying the audio.
    if (!quiet && !outcome.note.empty())
        std::fprintf(stderr, "wirevoice: note: %s: %s\n", job.output == "-" ? "standard output" : job.output.c_str(),
                     outcome.note.c_str());
    if (outcome.clippedSamples > 0 && !quiet)
        std::fprintf(stderr, "wirevoice: %lld samples were beyond full scale and were clipped\n",
                     outcome.clippedSamples);
    // Reported even with --quiet, and with an exit status of its own, so a script can tell a
    // shortened output from a whole one.
    if (!outcome.cutShort.empty()) {
        std::fprintf(stderr, "wirevoice: %s; the output holds them\n", outcome.cutShort.c_str());
        return kExitCutShort;
    }
    return 0;
}

}  // namespace cli
