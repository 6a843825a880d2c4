// The Python edition's native part, wirevoice._wirevoice: the voice chain on
// numpy arrays (process, Effect) and the program's single render
// (render_file). Thin glue: the signal path is dsp/, the render is the one
// `wirevoice render` runs.
#include <dlfcn.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "batch_render.h"
#include "design.h"
#include "start_up.h"
#include "failure.h"
#include "noise.h"
#include "identity.h"
#include "render_file.h"
#include "temp_file.h"
#include "voice_chain.h"

namespace py = pybind11;

namespace {

// ---------------------------------------------------------------------------
// Layouts: which samples of an array are which channel and frame
// ---------------------------------------------------------------------------

const char kAcceptedShapes[] =
    "shape (frames,) for mono, (frames, 2) for stereo, or (2, frames) with channels_first=True";

// Writes a shape as Python prints a tuple: (5,) for one dimension, (2, 5) for two and () for none.
std::string shapeText(const py::array& a)
{
    std::string text = "(";
    for (py::ssize_t d = 0; d < a.ndim(); ++d) text += (d ? ", " : "") + std::to_string(a.shape(d));
    return text + (a.ndim() == 1 ? ",)" : ")");
}

// Where the samples of one array are: byte strides, so that any numpy view
// is read as it lies.
struct Layout {
    std::size_t frames = 0;
    int channels = 1;
    // Signed, because a reversed view steps backwards: in x[::-1] of a packed float32 array the
    // next sample lies at -4 bytes. A 1-d array leaves channelStride at 0.
    py::ssize_t frameStride = 0, channelStride = 0;  // bytes
    bool isDouble = false;
};

// Checks an array's sample type and shape and works out where its samples lie; what names the
// calling function in the messages. On return frames is at least 1 and channels is 1 or 2, which
// the two-channel scratch buffers in run rely on.
Layout layoutOf(const py::array& a, bool channelsFirst, const char* what)
{
    const py::dtype type = a.dtype();
    // Half precision and long double are of kind 'f' too, so the item size has to be checked as
    // well.
    const bool isFloat = type.kind() == 'f' && (type.itemsize() == 4 || type.itemsize() == 8);
    if (!isFloat)
        throw py::type_error(std::string(what) + " takes float32 or float64 samples (full scale 1.0), not " +
                             std::string(py::str(py::handle(type))));
    Layout layout;
    layout.isDouble = type.itemsize() == 8;
    if (a.ndim() == 0 || a.ndim() > 2)
        throw py::value_error(std::string(what) + " takes an array of " + kAcceptedShapes + ", not a " +
                              std::to_string(a.ndim()) + "-d array of shape " + shapeText(a));
    if (a.ndim() == 1) {
        layout.frames = std::size_t(a.shape(0));
        layout.frameStride = a.strides(0);
    } else {
        // c is the channel axis and f the frame axis: 1 and 0 for (frames, 2), 0 and 1 for (2,
        // frames).
        const int c = channelsFirst ? 0 : 1, f = 1 - c;
        layout.frames = std::size_t(a.shape(f));
        // A dimension can exceed what an int holds. The cap keeps the cast from wrapping round to
        // a small count; more than 2 channels are refused just below.
        layout.channels = int(std::min<py::ssize_t>(a.shape(c), 1 << 30));
        layout.frameStride = a.strides(f);
        layout.channelStride = a.strides(c);
        if (a.shape(c) > 2) {
            std::string hint;
            // A (2, 48000) array passed without channels_first looks like 48000 channels; the
            // short other axis suggests that the axes are swapped.
            if (!channelsFirst && a.shape(0) <= 2) hint = "; for channels first pass channels_first=True";
            if (channelsFirst && a.shape(1) <= 2) hint = "; for channels last leave channels_first False";
            throw py::value_error(std::string(what) + " takes mono or stereo samples, " + kAcceptedShapes +
                                  ", not " + std::to_string(a.shape(c)) + " channels (shape " + shapeText(a) +
                                  ")" + hint);
        }
    }
    // Also catches (frames, 0), which has a frame count but no channel.
    if (layout.frames == 0 || layout.channels == 0)
        throw py::value_error(std::string(what) + " was given no samples (shape " + shapeText(a) +
                              "); it takes " + kAcceptedShapes + " with at least one frame");
    return layout;
}

// Stereo frames in one float32 array, left and right side by side, as
// soundfile gives them: split into the chain's two channels and joined
// again four frames at a time. Moves only, so every bit stays.
void splitPairs(const float* pairs, std::size_t n, float* left, float* right)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        // a holds L0 R0 L1 R1 and b holds L2 R2 L3 R3. Elements 0 and 2 of both give L0 L1 L2 L3,
        // elements 1 and 3 the right channel. The loads are unaligned because a numpy view need
        // not start on a 16-byte boundary.
        const __m128 a = _mm_loadu_ps(pairs + 2 * i), b = _mm_loadu_ps(pairs + 2 * i + 4);
        _mm_storeu_ps(left + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#endif
    // Takes the last n % 4 frames, or all of them where SSE2 is missing.
    for (; i < n; ++i) {
        left[i] = pairs[2 * i];
        right[i] = pairs[2 * i + 1];
    }
}

// The inverse of splitPairs. pairs needs room for 2 * n floats and must not overlap left or right,
// since writing two floats per frame would run over frames not yet read.
void joinPairs(const float* left, const float* right, std::size_t n, float* pairs)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        // unpacklo interleaves the lower halves into L0 R0 L1 R1, unpackhi the upper ones into L2
        // R2 L3 R3.
        const __m128 l = _mm_loadu_ps(left + i), r = _mm_loadu_ps(right + i);
        _mm_storeu_ps(pairs + 2 * i, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(pairs + 2 * i + 4, _mm_unpackhi_ps(l, r));
    }
#endif
    for (; i < n; ++i) {
        pairs[2 * i] = left[i];
        pairs[2 * i + 1] = right[i];
    }
}

// True for float32 stereo whose frames are 8 bytes apart with right directly after left, the one
// layout that splitPairs and joinPairs handle. A view that skips frames or swaps the channels
// fails the stride test and takes the sample-by-sample path in run.
bool isPairs(const Layout& l)
{
    return !l.isDouble && l.channels == 2 && l.frameStride == 2 * sizeof(float) && l.channelStride == sizeof(float);
}

// ---------------------------------------------------------------------------
// The effect: one voice chain, its own noise sequence, one user at a time
// ---------------------------------------------------------------------------

// The blocks the chain is run in: those of `wirevoice render`'s default, so
// that a non-finite input recovers where it does there too.
constexpr std::size_t kBlockFrames = 512;

// numpy's letter for this machine's byte order, compared with a dtype's byteorder in process.
constexpr char kNativeOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? '<' : '>';

float checkedRate(double sampleRateHz)
{
    // The filters are designed for the rounded float, so isDesignableRate is asked about that and
    // not about the double.
    const float rateHz = float(sampleRateHz);
    if (!std::isfinite(sampleRateHz) || !(sampleRateHz > 0.0) || !dsp::isDesignableRate(rateHz))
        throw py::value_error("sample_rate must be a positive finite number of hertz, 1 up to below 2^31, not " +
                              std::string(py::repr(py::float_(sampleRateHz))));
    return rateHz;
}

// Filter histories and noise state persist between process calls, which is what lets a stream be
// fed in blocks. Since process gives up the interpreter lock while it runs, busy_ has to guard
// them.
class Effect {
public:
    // checkedRate throws before startFresh runs, so no Effect comes to exist with a refused rate.
    explicit Effect(double sampleRateHz) : rateHz_(checkedRate(sampleRateHz)) { startFresh(); }

    // Gives the rate after rounding to float: 44100.1 comes back as 44100.1015625.
    double sampleRate() const { return rateHz_; }

    void reset()
    {
        // Takes the same mark as process, so a reset during another thread's call raises instead
        // of clearing the chain under it.
        const Use use(*this);
        startFresh();
    }

    // Checks the arrays with the interpreter lock held, then runs the chain without it. The checks
    // come before the chain is touched, so a call refused for its arguments leaves the histories
    // and the noise as they were.
    py::array process(const py::object& given, bool channelsFirst, const py::object& into, const char* what)
    {
        // Anything numpy makes an array of: lists, scalars, other buffers.
        py::array samples = py::array::ensure(given);
        if (!samples) throw py::error_already_set();
        // Samples of the other byte order are read as this machine's, a copy.
        const char order = samples.dtype().byteorder();
        // '=' stands for native order and '|' for types where order does not apply; an explicit
        // letter equal to this machine's needs no copy either.
        if (samples.dtype().kind() == 'f' && order != '=' && order != '|' && order != kNativeOrder)
            samples = samples.attr("astype")(samples.dtype().attr("newbyteorder")("="));
        const Layout in = layoutOf(samples, channelsFirst, what);
        std::vector<py::ssize_t> shape(samples.shape(), samples.shape() + samples.ndim());
        const py::array result = into.is_none() ? py::array_t<float>(shape) : checkedOut(into, samples, what);
        // Frames and channels are the input's, but the strides are read anew: a new array is
        // packed whatever the samples' strides were, and a given one may be a strided view.
        Layout out = in;
        out.isDouble = false;
        if (result.ndim() == 1) {
            out.frameStride = result.strides(0);
        } else {
            out.frameStride = result.strides(channelsFirst ? 1 : 0);
            out.channelStride = result.strides(channelsFirst ? 0 : 1);
        }
        const char* const inBase = static_cast<const char*>(samples.data());
        // The memory may be written although data() is const here: the array is either new or has
        // passed the writeable test in checkedOut.
        char* const outBase = static_cast<char*>(const_cast<void*>(result.data()));
        {
            // Destruction runs in reverse, so the mark is dropped only after the interpreter lock
            // is held again. The raw pointers stay valid without the lock because samples and
            // result keep references to their arrays.
            const Use use(*this);
            const py::gil_scoped_release unlocked;
            // The thread's noise sequence is set aside for the effect's own.
            std::uint32_t& threadState = dsp::threadRandomState();
            // The noise state belongs to the calling thread, so its value is put back afterwards;
            // otherwise this effect would shift the noise of whatever else runs on the thread.
            const std::uint32_t callersState = threadState;
            threadState = noiseState_;
            run(in, inBase, out, outBase);
            noiseState_ = threadState;
            threadState = callersState;
        }
        return result;
    }

private:
    // An array given to write the result into: float32, the samples' shape,
    // writable, and either the samples themselves or apart from them.
    static py::array checkedOut(const py::object& into, const py::array& samples, const char* what)
    {
        if (!py::isinstance<py::array>(into))
            throw py::type_error(std::string(what) + "'s out must be a numpy float32 array");
        // Borrows the caller's array and does not convert it: a converted copy would receive the
        // result and leave the caller's array unchanged.
        const py::array out = py::reinterpret_borrow<py::array>(into);
        // Compares the dtype object itself, so float32 of the other byte order is refused as well.
        if (!out.dtype().is(py::dtype::of<float>()))
            throw py::type_error(std::string(what) + "'s out must be float32, not " +
                                 std::string(py::str(py::handle(out.dtype()))));
        // The dimension counts are compared first, so that std::equal cannot read past the end of
        // the samples' shape.
        if (out.ndim() != samples.ndim() || !std::equal(out.shape(), out.shape() + out.ndim(), samples.shape()))
            throw py::value_error(std::string(what) + "'s out has shape " + shapeText(out) +
                                  "; it must have the samples' shape " + shapeText(samples));
        if (!out.writeable()) throw py::value_error(std::string(what) + "'s out is read-only");
        // Working in place needs the same start, type and strides, because then a sample's result
        // lands exactly where that sample was read. A longer x and its x[::-1] share memory but
        // differ in start and stride.
        const bool same = out.data() == samples.data() && samples.dtype().is(out.dtype()) &&
                          std::equal(out.strides(), out.strides() + out.ndim(), samples.strides());
        const auto [outLow, outHigh] = byteRange(out);
        const auto [inLow, inHigh] = byteRange(samples);
        // Two half-open ranges meet when each starts before the other ends. Whole spans are
        // compared, so interleaved views without a common element, such as x[::2] and x[1::2], are
        // refused too.
        if (!same && outLow < inHigh && inLow < outHigh)
            throw py::value_error(std::string(what) + "'s out overlaps the samples without being them; "
                                  "pass the samples themselves to work in place, or a separate array");
        return out;
    }

    // The bytes an array's elements span, however it is strided.
    static std::pair<std::uintptr_t, std::uintptr_t> byteRange(const py::array& a)
    {
        auto low = reinterpret_cast<std::uintptr_t>(a.data()), high = low;
        for (py::ssize_t d = 0; d < a.ndim(); ++d) {
            // A negative stride extends the span downwards: five float32 values at stride -4 reach
            // -16 bytes, so low falls by 16, high stays at the first element, and the item size
            // added at the end makes up their 20 bytes. Adding the negative reach as unsigned
            // wraps round to a subtraction. Dimensions are at least 1 here, as layoutOf has
            // already refused empty arrays.
            const py::ssize_t reach = (a.shape(d) - 1) * a.strides(d);
            if (reach < 0) low += std::uintptr_t(reach);
            else high += std::uintptr_t(reach);
        }
        return {low, high + std::uintptr_t(a.itemsize())};
    }

    // Marks the effect as in use for a scope; a second user meanwhile is refused.
    class Use {
    public:
        explicit Use(Effect& e) : e_(e)
        {
            // exchange tests and sets in one step, so of two threads arriving together just one
            // goes on. The throw leaves the flag set for its holder, since a Use whose constructor
            // failed is not destroyed.
            if (e_.busy_.exchange(true, std::memory_order_acquire))
                throw std::runtime_error(
                    "this wirevoice.Effect is being used by another thread; give each thread its own Effect");
        }
        // The release store pairs with the acquire above, so the next user sees the chain and
        // noise state as this one left them.
        ~Use() { e_.busy_.store(false, std::memory_order_release); }
        // A copy would clear the flag a second time, possibly while another thread holds it.
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        Effect& e_;
    };

    void startFresh()
    {
        // Chain and noise restart together; clearing just one would make reset differ from a new
        // Effect.
        dsp::startVoiceChain(chain_, rateHz_);
        noiseState_ = 1;  // a fresh thread's
    }

    // Copies n samples of one channel, from frame first on, into adjacent floats, whatever their
    // stride. Doubles are rounded to float here.
    static void gather(const Layout& l, const char* base, int channel, std::size_t first, std::size_t n, float* to)
    {
        // For the right channel of a packed (frames, 2) float64 array from frame 512 on, this is 1
        // * 8 + 512 * 16 = 8200 bytes past base. The frame number is made signed so that a
        // negative stride stays negative in the product.
        const char* p = base + channel * l.channelStride + py::ssize_t(first) * l.frameStride;
        if (l.isDouble)
            for (std::size_t i = 0; i < n; ++i, p += l.frameStride) to[i] = float(*reinterpret_cast<const double*>(p));
        else
            for (std::size_t i = 0; i < n; ++i, p += l.frameStride) to[i] = *reinterpret_cast<const float*>(p);
    }

    // Block by block through the chain; float32 samples that lie one after
    // another are read and written where they are, stereo pairs are split
    // and joined, and the rest goes through scratch one sample at a time.
    void run(const Layout& in, const char* inBase, const Layout& out, char* outBase)
    {
        // One block for two channels each way, 8 KiB on the stack, so the length of the input does
        // not matter.
        float scratchIn[2][kBlockFrames], scratchOut[2][kBlockFrames];
        // Holds for packed mono and packed (2, frames), where a channel's frames are adjacent.
        // Packed (frames, 2) has a frame stride of 8 bytes and is caught by isPairs instead.
        const bool directIn = !in.isDouble && in.frameStride == sizeof(float);
        const bool directOut = out.frameStride == sizeof(float);
        for (std::size_t done = 0; done < in.frames; done += kBlockFrames) {
            // The last block may be short: 1200 frames run as 512, 512 and 176.
            const std::size_t n = std::min(kBlockFrames, in.frames - done);
            const float* inputs[2];
            float* outputs[2];
            // Mono feeds both inputs, and only the left output is kept.
            if (isPairs(in)) {
                splitPairs(reinterpret_cast<const float*>(inBase) + 2 * done, n, scratchIn[0], scratchIn[1]);
                inputs[0] = scratchIn[0];
                inputs[1] = scratchIn[1];
            } else {
                for (int c = 0; c < in.channels; ++c) {
                    if (directIn) {
                        inputs[c] = reinterpret_cast<const float*>(inBase + c * in.channelStride +
                                                                   py::ssize_t(done) * in.frameStride);
                    } else {
                        gather(in, inBase, c, done, n, scratchIn[c]);
                        inputs[c] = scratchIn[c];
                    }
                }
                if (in.channels == 1) inputs[1] = inputs[0];
            }
            // The chain writes two outputs even for mono, so a channel that the result lacks goes
            // to scratch and is dropped.
            for (int c = 0; c < 2; ++c)
                outputs[c] = c < out.channels && directOut
                                 ? reinterpret_cast<float*>(outBase + c * out.channelStride +
                                                            py::ssize_t(done) * out.frameStride)
                                 : scratchOut[c];
            // When out is the samples themselves, inputs and outputs can point at the same memory
            // here, so the chain has to read a frame before it writes it.
            dsp::processVoiceChain(chain_, inputs, outputs, std::int32_t(n));
            // Pairs have a frame stride of 8 bytes, so directOut was false for them and both
            // outputs lie in scratch, from where joinPairs can write the result without overlap.
            if (isPairs(out))
                joinPairs(outputs[0], outputs[1], n, reinterpret_cast<float*>(outBase) + 2 * done);
            else if (!directOut)
                for (int c = 0; c < out.channels; ++c) {
                    char* p = outBase + c * out.channelStride + py::ssize_t(done) * out.frameStride;
                    for (std::size_t i = 0; i < n; ++i, p += out.frameStride)
                        *reinterpret_cast<float*>(p) = scratchOut[c][i];
                }
        }
    }

    dsp::VoiceChain chain_{};
    float rateHz_;
    // Where this effect's noise sequence stands between calls; process swaps it into the thread's
    // state and back.
    std::uint32_t noiseState_ = 1;
    std::atomic<bool> busy_{false};
};

// ---------------------------------------------------------------------------
// render_file: the program's render, on a fresh thread of its own
// ---------------------------------------------------------------------------

PyObject* renderError = nullptr;

// The program's usage errors are wrong arguments; the rest failed renders.
[[noreturn]] void raiseFailure(const cli::Failure& f)
{
    if (f.status == cli::kExitUsage) throw py::value_error(f.what());
    // error_already_set picks up the pending Python error, so the error must be set before the
    // throw, and the interpreter lock must be held.
    PyErr_SetString(renderError, f.what());
    throw py::error_already_set();
}

// The plug-in that the package carries beside this module.
std::string packagedPluginPath()
{
    // dladdr finds the file that holds this function's own address, so the plug-in is found
    // wherever the package is installed: a module loaded from /x/_wirevoice.so gives
    // /x/Wirevoice.so.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&packagedPluginPath), &info) || !info.dli_fname)
        throw cli::Failure("cannot tell where the wirevoice module was loaded from");
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/Wirevoice.so";
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        throw cli::Failure("the wirevoice package lacks its plug-in " + path + "; reinstall the package");
    return path;
}

// Follows the render; a wish to stop (Ctrl-C in the interpreter) ends it at
// the next chunk, which removes the unfinished output.
class StoppableWatcher : public cli::RenderWatcher {
public:
    void started(std::int64_t, int sampleRateHz) override { sampleRateHz_ = sampleRateHz; }
    void advanced(std::int64_t framesDone) override
    {
        frames_ = framesDone;
        // Throwing is the way to stop: the exception leaves cli::renderFile and is caught in the
        // render thread's function.
        if (stop.load()) throw cli::Failure("interrupted");
    }
    // Atomic because the waiting thread sets it while the render is running. The two plain values
    // below are read after cli::renderFile has returned.
    std::atomic<bool> stop{false};
    std::int64_t frames_ = 0;
    int sampleRateHz_ = 0;
};

// renderFile fills this from a brace list, so the order of the fields has to match it.
struct RenderResult {
    std::int64_t frames;
    int sampleRate;
    std::string note;
    long long clippedSamples;
};

// Turns a str or os.PathLike into a non-empty UTF-8 string. name goes into the messages and, for
// '-', tells input from output.
std::string pathText(const py::object& path, const char* name)
{
    const py::object fspath = py::module_::import("os").attr("fspath");
    py::object text;
    try {
        // fspath raises for an object that is no path; its error is replaced by one that names the
        // argument.
        text = fspath(path);
    } catch (py::error_already_set&) {
        throw py::type_error(std::string("render_file's ") + name + " must be a path (str or os.PathLike), not " +
                             std::string(py::str(py::type::of(path).attr("__name__"))));
    }
    // fspath hands bytes through unchanged, so they have to be refused here.
    if (!py::isinstance<py::str>(text))
        throw py::type_error(std::string("render_file's ") + name + " must be a str path, not bytes");
    const std::string s = text.cast<std::string>();
    if (s.empty()) throw py::value_error(std::string("render_file's ") + name + " is an empty path");
    if (s == "-")
        throw py::value_error(std::string("render_file takes files; '-' (standard ") +
                              (std::string(name) == "input" ? "input" : "output") + ") is the program's alone");
    return s;
}

// Renders on a new thread while the calling one waits and looks out for signals. The arguments are
// converted first, with the interpreter lock held, because they are Python objects; the render
// thread's function uses none and needs no lock.
RenderResult renderFile(const py::object& input, const py::object& output, const py::object& format, bool float32,
                        long block)
{
    constexpr long kMaxBlockFrames = 1L << 20;
    // The limit is 2^20 frames, which also keeps the later cast to VstInt32 from losing bits.
    if (block < 1 || block > kMaxBlockFrames)
        throw py::value_error("block must be 1 to 1048576 frames, not " + std::to_string(block));
    cli::RenderJob job;
    job.input = pathText(input, "input");
    job.output = pathText(output, "output");
    if (!format.is_none()) {
        job.formatName = format.cast<std::string>();
        if (job.formatName.empty()) throw py::value_error("format must name a format, such as 'wav' or 'flac'");
    }
    job.wantFloat = float32;
    job.blockFrames = VstInt32(block);

    StoppableWatcher watcher;
    RenderResult result{};
    // An exception leaving the thread's function would terminate the process, so it is kept here
    // and thrown again after the join.
    std::exception_ptr failed;
    bool finished = false;
    std::mutex m;
    std::condition_variable done;
    {
        const py::gil_scoped_release unlocked;
        // A fresh thread: the plug-in's noise starts as it does in a new
        // process, so the file equals `wirevoice render`'s.
        std::thread renderer([&] {
            try {
                job.pluginPath = packagedPluginPath();
                const cli::RenderOutcome outcome = cli::renderFile(job, watcher);
                result = {watcher.frames_, watcher.sampleRateHz_, outcome.note, outcome.clippedSamples};
            } catch (...) {
                failed = std::current_exception();
            }
            // Setting finished under the mutex means that the waiting thread cannot miss the
            // notification between testing the flag and going to sleep.
            const std::lock_guard<std::mutex> lock(m);
            finished = true;
            done.notify_one();
        });
        for (;;) {
            std::unique_lock<std::mutex> lock(m);
            // Returns true as soon as the render has ended, and false after 50 ms without that, so
            // signals are looked at about 20 times a second.
            if (done.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished; })) break;
            // The mutex is given up before waiting for the interpreter lock; otherwise a render
            // ending meanwhile would be held up by unrelated Python code.
            lock.unlock();
            const py::gil_scoped_acquire locked;
            // Runs pending Python signal handlers; nonzero means that one raised, as Ctrl-C does
            // with KeyboardInterrupt. CPython runs handlers on its main thread alone, so a call
            // from another thread is not interrupted here.
            if (PyErr_CheckSignals() != 0) {
                watcher.stop = true;
                // The join must come before the throw: the thread uses this function's locals by
                // reference, and destroying a std::thread that is still joinable terminates the
                // process. The caller sees the handler's exception; the render's own one stays in
                // failed.
                renderer.join();
                throw py::error_already_set();
            }
        }
        renderer.join();
    }
    // The join has ended the thread, so result and failed can be read without the mutex. The scope
    // above is closed as well, so the interpreter lock is held again for raising Python errors.
    if (failed) {
        try {
            // Exceptions other than Failure pass on to pybind11, which translates the standard
            // ones itself.
            std::rethrow_exception(failed);
        } catch (const cli::Failure& f) {
            raiseFailure(f);
        }
    }
    return result;
}

// The batch's files and outputs, as `wirevoice render --out-dir` names them.
std::vector<std::pair<std::string, std::string>> plannedOutputs(const std::vector<std::string>& inputs,
                                                                const std::string& outDir, bool recursive,
                                                                const py::object& format)
{
    cli::BatchRequest request;
    request.inputs = inputs;
    request.outDir = outDir;
    request.recursive = recursive;
    // With None formatName keeps its default, just as in renderFile.
    if (!format.is_none()) request.job.formatName = format.cast<std::string>();
    try {
        return cli::plannedOutputs(request);
    } catch (const cli::Failure& f) {
        // Gives the same split as render_file: ValueError for usage errors, RenderError for the
        // rest.
        raiseFailure(f);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The module
// ---------------------------------------------------------------------------

PYBIND11_MODULE(_wirevoice, m)
{
    m.doc() = "The Wirevoice voice-channel effect on numpy arrays and audio files.";
    m.attr("__version__") = wirevoice_identity::kVersion;
    // The interpreter keeps its own Ctrl-C; render_file stops on it by itself.
    cli::leaveSignalsAlone();

    // Derives from RuntimeError, so an except clause for that catches it too. The global keeps its
    // reference for raiseFailure, and the module attribute below takes one of its own.
    renderError = PyErr_NewExceptionWithDoc("wirevoice.RenderError",
                                            "A file could not be rendered; the message is the wirevoice program's.",
                                            PyExc_RuntimeError, nullptr);
    m.attr("RenderError") = py::handle(renderError);

    py::class_<Effect>(m, "Effect", R"(A voice channel for a stream, block by block.

Effect(sample_rate) designs the filters for sample_rate (hertz, a positive
finite number; rounded to a 32-bit float, as a host gives its rate).
Blocks take the layouts of wirevoice.process; the filters carry over from one
block to the next, so a signal split into blocks gives the bits of one call
(unless it holds NaN or infinity, whose recovery falls at block ends).

Each Effect has its own noise sequence, started as a fresh thread's, whatever
thread calls it and whatever other effects run: the same calls give the same
bits every time. An Effect serves one thread at a time: a call while another
thread's call runs raises RuntimeError and leaves the effect as it was.)")
        .def(py::init<double>(), py::arg("sample_rate"))
        .def(
            "process",
            [](Effect& e, const py::object& block, bool channelsFirst, const py::object& out) {
                // The name is passed along so that error messages say which function was called.
                return e.process(block, channelsFirst, out, "Effect.process");
            },
            py::arg("block"), py::kw_only(), py::arg("channels_first") = false, py::arg("out") = py::none(),
            R"(The next block through the effect, as a new float32 array of the block's layout.

out: a float32 array of the block's shape to write the result into (and
return) instead, such as one reused for every block of a stream, or the
block itself to work in place; it must not otherwise overlap the block.)")
        .def("reset", &Effect::reset, "Clears the filters and restarts the noise sequence, as a new Effect.")
        .def_property_readonly("sample_rate", &Effect::sampleRate, "The rate designed for, in hertz.");

    m.def(
        "process",
        [](const py::object& samples, double sampleRate, bool channelsFirst, const py::object& out) {
            // An effect made for this call has clear histories and is out of reach of other
            // threads, so simultaneous calls do not refuse one another.
            Effect effect(sampleRate);
            return effect.process(samples, channelsFirst, out, "wirevoice.process");
        },
        py::arg("samples"), py::arg("sample_rate"), py::kw_only(), py::arg("channels_first") = false,
        py::arg("out") = py::none(),
        R"(Runs samples through a fresh voice channel; returns a new float32 array.

The result is bit for bit what `wirevoice render --float` writes for the same
samples at the same rate. samples is float32 (read in place where its
layout allows) or float64 (rounded once to float32, to nearest):
  shape (frames,)   mono: it feeds both inputs and the left output is kept
  (frames, 2)       stereo, channels last (soundfile, scipy.io.wavfile)
  (2, frames)       stereo with channels_first=True (torch, librosa)
(frames, 1) and (1, frames) are mono too. The result has the input's shape.
Other dtypes raise TypeError; more channels, other dimensions or no frames
raise ValueError, and so does a sample_rate that is not a positive finite
number of hertz. The noise starts as a fresh thread's on every call.
out, as in Effect.process, takes the result instead of a new array.)");

    py::class_<RenderResult>(m, "RenderResult", "What render_file did.")
        .def_readonly("frames", &RenderResult::frames, "frames rendered")
        .def_readonly("sample_rate", &RenderResult::sampleRate, "the file's rate in hertz")
        .def_readonly("note", &RenderResult::note, "a note when the sample type was changed, else empty")
        .def_readonly("clipped_samples", &RenderResult::clippedSamples,
                      "samples beyond full scale clipped for an integer format")
        .def("__repr__", [](const RenderResult& r) {
            // Leaves out note and clipped_samples, so results that differ just in those print
            // alike.
            return "RenderResult(frames=" + std::to_string(r.frames) + ", sample_rate=" +
                   std::to_string(r.sampleRate) + ")";
        });

    // The default block of 512 equals kBlockFrames, so by default non-finite input recovers at the
    // same frames here as in process.
    m.def("render_file", &renderFile, py::arg("input"), py::arg("output"), py::kw_only(),
          py::arg("format") = py::none(), py::arg("float32") = false, py::arg("block") = 512,
          R"(Renders the audio file input into output, as `wirevoice render` does.

The same code as the program's single render, so the file is byte for byte
the one `wirevoice render [--format F] [--float] [--block N] IN OUT` writes.
The output appears only when complete (a temporary file beside it, then a
rename). Failures raise RenderError with the program's message (ValueError
for a wrong format name or block), leaving nothing at the output path;
Ctrl-C stops the render the same way. Returns a RenderResult.)");

    // pybind11/stl.h converts the arguments and the result, which reaches Python as a list of
    // tuples.
    m.def("_planned_outputs", &plannedOutputs, py::arg("inputs"), py::arg("out_dir"), py::arg("recursive"),
          py::arg("format"), "[(input, output)] as `wirevoice render --out-dir` would render them.");
}
