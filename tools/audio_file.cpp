#include "audio_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "declared_length.h"
#include "failure.h"

namespace cli {

namespace {

struct ExtensionFormat {
    const char* extension;
    int format;
};

// Aliases of one format must stay next to each other: writableFormatList drops repeats by
// comparing with the last name it listed, and shows the first extension of a run. An entry may
// carry a sample type too, as opus and mp3 do, which binds chooseOutputFormat unless float is
// asked for.
const ExtensionFormat kExtensions[] = {
    {"wav", SF_FORMAT_WAV},         {"wave", SF_FORMAT_WAV},    {"aif", SF_FORMAT_AIFF},
    {"aiff", SF_FORMAT_AIFF},       {"aifc", SF_FORMAT_AIFF},   {"au", SF_FORMAT_AU},
    {"snd", SF_FORMAT_AU},          {"raw", SF_FORMAT_RAW},     {"flac", SF_FORMAT_FLAC},
    {"ogg", SF_FORMAT_OGG},         {"oga", SF_FORMAT_OGG},     {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    {"caf", SF_FORMAT_CAF},         {"w64", SF_FORMAT_W64},     {"rf64", SF_FORMAT_RF64},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},         {"voc", SF_FORMAT_VOC},
    {"sf", SF_FORMAT_IRCAM},        {"ircam", SF_FORMAT_IRCAM}, {"nist", SF_FORMAT_NIST},
    {"sph", SF_FORMAT_NIST},        {"paf", SF_FORMAT_PAF},     {"svx", SF_FORMAT_SVX},
    {"iff", SF_FORMAT_SVX},         {"avr", SF_FORMAT_AVR},     {"htk", SF_FORMAT_HTK},
    {"sds", SF_FORMAT_SDS},         {"xi", SF_FORMAT_XI},       {"pvf", SF_FORMAT_PVF},
    {"wve", SF_FORMAT_WVE},         {"mpc", SF_FORMAT_MPC2K},   {"sd2", SF_FORMAT_SD2},
    {"mat4", SF_FORMAT_MAT4},       {"mat5", SF_FORMAT_MAT5},   {"mat", SF_FORMAT_MAT5},
};

// Masks off the container, so a full format and a bare sample type both work. The 0 for all other
// types makes AudioOutput::write hand its floats straight to libsndfile.
int integerBitsOf(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    default: return 0;
    }
}

bool formatHolds(int format, int channels, int sampleRateHz)
{
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRateHz;
    return sf_format_check(&info) == SF_TRUE;
}

// The lookup takes a container or a sample type, not both at once, so callers mask the format
// first. A null file will do, as the question is about the library; a result of 0 means success.
std::string formatInfoName(int command, int format)
{
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, command, &info, sizeof info) != 0 || !info.name) return "unknown";
    return info.name;
}

// The bytes of one sample where every sample has the same size; 0 else.
std::int64_t sampleBytes(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
    }
}

// The bytes of so many frames of a fixed size; -1 when either is not
// known, the largest value when they would not fit.
std::int64_t bytesOf(std::int64_t frames, std::int64_t frameBytes)
{
    std::int64_t bytes = 0;
    if (frames < 0 || frameBytes <= 0) return -1;
    if (__builtin_mul_overflow(frames, frameBytes, &bytes)) return INT64_MAX;
    return bytes;
}

// The header chunks before the audio, and the last page of an Ogg stream,
// lie in this many bytes at either end of a file.
constexpr std::size_t kHeaderBytes = 1 << 16;

// Formats whose headers hold 64-bit sizes or none: any length fits.
bool holdsAnyLength(int major)
{
    switch (major) {
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_CAF:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG:
    case SF_FORMAT_RAW: return true;
    default: return false;
    }
}

// The others keep sizes in 32 bits: the whole file stays below 4 GB.
constexpr long long kSmallFormatBytes = 0xffffffffLL;
constexpr long long kHeaderRoomBytes = 1 << 16;

}  // namespace

// A null file asks for the process-wide error, which openFile reads while it still holds its
// mutex.
std::string libraryMessage(SNDFILE* file)
{
    // libsndfile starts many of its messages with "Error : ".
    std::string message = sf_strerror(file);
    for (const char* prefix : {"Error : ", "System error : "})
        if (message.rfind(prefix, 0) == 0) message.erase(0, std::strlen(prefix));
    return message;
}

namespace {

// libsndfile keeps the error of a failed open in one place for the whole
// process: opens are taken one at a time, so that the reason read is this
// open's when files are rendered side by side.
std::mutex openMutex;

// libsndfile's MP3 decoder, failing on damaged frames, is reported as a
// file that does not exist: the file is there, since it was opened.
Failure unreadable(const std::string& name, const std::string& why, const std::string& extension)
{
    if (why.rfind("File does not exist", 0) == 0)
        return Failure(name + " could not be decoded" +
                       (extension == "mp3" || extension == "mp2" ? " as MP3: its audio frames are damaged"
                                                                 : ": its audio data is damaged"));
    return Failure(name + " is not an audio file that can be read (" + why + ")");
}

SNDFILE* openFile(int fd, int mode, SF_INFO& info, int closeWhenDone, std::string& why)
{
    std::lock_guard<std::mutex> lock(openMutex);
    SNDFILE* file = sf_open_fd(fd, mode, &info, closeWhenDone);
    if (!file) why = libraryMessage(nullptr);
    return file;
}

}  // namespace

AudioInput::AudioInput(const std::string& path) : name_(path == "-" ? "standard input" : path)
{
    int fd = 0;
    if (path != "-") {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw Failure("cannot read " + path + ": " + std::strerror(errno));
    }
    struct stat st;
    if (fstat(fd, &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
        regularFile_ = S_ISREG(st.st_mode);
        if (S_ISDIR(st.st_mode)) {
            if (fd != 0) ::close(fd);
            throw Failure("cannot read " + path + ": it is a folder");
        }
    }
    std::string why;
    file_ = openFile(fd, SFM_READ, info_, path == "-" ? SF_FALSE : SF_TRUE, why);
    if (!file_) throw unreadable(name_, why, extensionOf(path));
    if (regularFile_) readHeaderLength(fd);
}

// libsndfile's virtual I/O over bytes in memory.
struct AudioInput::Memory {
    const unsigned char* bytes;
    sf_count_t size, at = 0;

    static sf_count_t length(void* self) { return static_cast<Memory*>(self)->size; }
    static sf_count_t seek(sf_count_t offset, int whence, void* self)
    {
        Memory& m = *static_cast<Memory*>(self);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.at : m.size;
        if (offset < -base || offset > m.size - base) return -1;
        return m.at = base + offset;
    }
    static sf_count_t read(void* to, sf_count_t count, void* self)
    {
        Memory& m = *static_cast<Memory*>(self);
        const sf_count_t n = std::max<sf_count_t>(0, std::min(count, m.size - m.at));
        std::memcpy(to, m.bytes + m.at, std::size_t(n));
        m.at += n;
        return n;
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* self) { return static_cast<Memory*>(self)->at; }
};

AudioInput::AudioInput(const void* bytes, std::size_t size, const std::string& name)
    : name_(name), regularFile_(true),
      memory_(new Memory{static_cast<const unsigned char*>(bytes), sf_count_t(size)})
{
    static SF_VIRTUAL_IO io{Memory::length, Memory::seek, Memory::read, Memory::write, Memory::tell};
    std::string why;
    {
        std::lock_guard<std::mutex> lock(openMutex);
        file_ = sf_open_virtual(&io, SFM_READ, &info_, memory_.get());
        if (!file_) why = libraryMessage(nullptr);
    }
    if (!file_) throw unreadable(name_, why, extensionOf(name));
    const std::size_t edge = std::min<std::size_t>(size, kHeaderBytes);
    const auto* all = static_cast<const std::uint8_t*>(bytes);
    const DeclaredLength length =
        declaredLength(all, edge, all + size - edge, edge, std::int64_t(size), info_.format);
    headerFrames_ = length.frames;
    endMarkMissing_ = length.endMarkMissing;
}

void AudioInput::readHeaderLength(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    std::vector<std::uint8_t> head(kHeaderBytes), tail(kHeaderBytes);
    const ssize_t headSize = pread(fd, head.data(), head.size(), 0);
    const off_t tailAt = std::max<off_t>(0, st.st_size - off_t(tail.size()));
    const ssize_t tailSize = pread(fd, tail.data(), tail.size(), tailAt);
    if (headSize < 0 || tailSize < 0) return;
    const DeclaredLength length = declaredLength(head.data(), std::size_t(headSize), tail.data(),
                                                 std::size_t(tailSize), std::int64_t(st.st_size), info_.format);
    headerFrames_ = length.frames;
    endMarkMissing_ = length.endMarkMissing;
}

AudioInput::~AudioInput()
{
    if (file_) sf_close(file_);
}

sf_count_t AudioInput::read(float* interleaved, sf_count_t frames)
{
    // A pipe may deliver a block in pieces; a block is only short at the end.
    sf_count_t done = 0;
    // Each pass goes on from the frame reached: with 2 channels and 100 frames done, the next
    // lands at float 200. A count of 0 or less ends the loop, and the error state then tells a
    // failure from the end of the file.
    while (done < frames) {
        const sf_count_t n = sf_readf_float(file_, interleaved + done * info_.channels, frames - done);
        if (n <= 0) break;
        done += n;
    }
    if (sf_error(file_) != SF_ERR_NO_ERROR)
        throw Failure("cannot read " + name_ + ": " + libraryMessage(file_));
    return done;
}

std::int64_t AudioInput::expectedFrames() const
{
    std::int64_t frames = info_.frames > 0 && info_.frames < SF_COUNT_MAX ? info_.frames : -1;
    // What a pipe declares cannot be checked against its header: a size
    // that streaming writers put for "not known" counts as none.
    if (!regularFile_ && bytesOf(frames, info_.channels * sampleBytes(info_.format)) >= 0x7fff0000) frames = -1;
    return std::max(frames, headerFrames_);
}

std::string AudioInput::shortfall(std::int64_t framesRead) const
{
    const std::int64_t expected = expectedFrames();
    if (expected > framesRead)
        return name_ + " ended early: only " + std::to_string(framesRead) + " of the " + std::to_string(expected) +
               " frames it declares could be read";
    if (endMarkMissing_)
        return name_ + " ended early: its Ogg stream stops without its last page, after " +
               std::to_string(framesRead) + " frames";
    return "";
}

AudioOutput::AudioOutput(int fd, const std::string& name, int format, int channels, int sampleRateHz,
                         std::int64_t expectedFrames)
    : fd_(fd), name_(name), format_(format), channels_(channels), integerBits_(integerBitsOf(format))
{
    const int major = format & SF_FORMAT_TYPEMASK;
    const std::int64_t expectedBytes = bytesOf(expectedFrames, sampleBytes(format) * channels);
    if (major == SF_FORMAT_WAV && (expectedBytes < 0 || expectedBytes > kSmallFormatBytes - kHeaderRoomBytes)) {
        // WAV's large form. Of a length not known, only what turns out
        // large stays RF64: libsndfile rewrites a small one as WAV.
        format_ = SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
        mayGrow_ = expectedBytes < 0;
        if (!mayGrow_) note_ = "written as RF64, the form of WAV for files of more than 4 GB";
    } else if (!holdsAnyLength(major)) {
        limitBytes_ = kSmallFormatBytes;
        if (expectedBytes > limitBytes_ - kHeaderRoomBytes) throw Failure(tooLarge());
    }
    SF_INFO info{};
    info.format = format_;
    info.channels = channels;
    info.samplerate = sampleRateHz;
    std::string why;
    file_ = openFile(fd, SFM_WRITE, info, SF_FALSE, why);
    if (!file_) throw Failure("cannot write " + name + ": " + why);
    if (mayGrow_) sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // The peak chunk of float WAV and AIFF files carries the time of writing:
    // without it the same render gives the same bytes, whenever it runs.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Integers arrive already scaled to the top of a 32-bit word; libsndfile
    // only shifts them down to the file's width.
}

AudioOutput::~AudioOutput()
{
    if (file_) sf_close(file_);
}

std::string AudioOutput::tooLarge() const
{
    return "cannot write " + name_ + ": " + majorFormatName(format_) +
           " files cannot hold more than 4 GB; write .w64, .rf64, .caf or .flac instead";
}

void AudioOutput::fail(const std::string& why) const
{
    // Encoders that lose the system's error on the way say nothing useful
    // of a full disk: the disk is asked instead.
    struct statvfs disk;
    if (fstatvfs(fd_, &disk) == 0) {
        const unsigned long long blocks = geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
        if (blocks * disk.f_frsize < (1u << 20)) throw Failure("cannot write " + name_ + ": the disk is full");
    }
    throw Failure("cannot write " + name_ + ": " + why);
}

// With 16 bits top is 32768: 0.5 becomes 16384, -1.0 becomes -32768 unclipped, and 1.0 lands one
// past the last step and is clipped to 32767. The sum is done in double because a float cannot
// hold every step of a 32-bit range.
long long integerSample(float sample, int bits, bool& clipped)
{
    if (std::isnan(sample)) return 0;
    const double top = std::ldexp(1.0, bits - 1);
    const double v = double(sample) * top;
    // Both range checks come before the rounding, so infinities never reach llround.
    if (v > top - 1.0) {
        clipped = true;
        return (long long)(top - 1.0);
    }
    if (v < -top) {
        clipped = true;
        return (long long)(-top);
    }
    return std::llround(v);
}

void AudioOutput::write(const float* interleaved, sf_count_t frames)
{
    const std::size_t samples = std::size_t(frames) * std::size_t(channels_);
    sf_count_t written;
    if (integerBits_ == 0) {
        written = sf_writef_float(file_, interleaved, frames);
    } else {
        // libsndfile's own float conversion scales by 2^(bits-1) - 1 on the
        // way out but by 2^(bits-1) on the way in, and wraps instead of
        // clipping; the conversion is therefore done here.
        std::vector<int> words(samples);
        for (std::size_t i = 0; i < samples; ++i) {
            bool clipped = false;
            const long long step = integerSample(interleaved[i], integerBits_, clipped);
            clipped_ += clipped;
            words[i] = int((unsigned long long)step << (32 - integerBits_));
        }
        written = sf_writef_int(file_, words.data(), frames);
    }
    if (written != frames) fail(libraryMessage(file_));
    struct stat st;
    if (limitBytes_ > 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > limitBytes_)
        throw Failure(tooLarge());
}

void AudioOutput::finish()
{
    const int error = sf_error(file_);
    const std::string why = libraryMessage(file_);
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (error != SF_ERR_NO_ERROR || closed != 0) fail(why);
    char tag[4] = {};
    if (mayGrow_ && pread(fd_, tag, sizeof tag, 0) == 4 && std::memcmp(tag, "RF64", 4) == 0)
        note_ = "written as RF64, the form of WAV for files of more than 4 GB";
}

// The folder part is cut off first, so a dot in a folder name does not count: v1.2/Song.WAV gives
// wav and v1.2/Song gives nothing. A name whose only dot comes first, such as .wav, has no
// extension either.
std::string extensionOf(const std::string& path)
{
    const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    std::string extension = name.substr(dot + 1);
    // The parameter is unsigned because tolower is undefined for the negative values a plain char
    // can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

int formatForExtension(const std::string& extension)
{
    for (const ExtensionFormat& e : kExtensions)
        if (extension == e.extension) return e.format;
    return 0;
}

namespace {

// The bits of a lossless integer sample type; 0 for float, double and the
// lossy or companded codecs.
int losslessIntegerBits(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_ALAC_16: return 16;
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24: return 24;
    case SF_FORMAT_ALAC_32: return 32;
    default: return integerBitsOf(subtype);
    }
}

bool isFloatType(int subtype) { return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE; }

}  // namespace

std::string subtypeName(int format) { return formatInfoName(SFC_GET_FORMAT_INFO, format & SF_FORMAT_SUBMASK); }

std::string writableFormatList()
{
    std::string list;
    std::string previous;
    for (const ExtensionFormat& e : kExtensions) {
        const int major = e.format & SF_FORMAT_TYPEMASK;
        if (majorFormatName(major) == previous) continue;  // one name per format
        bool writable = false;
        for (int subtype : {SF_FORMAT_PCM_16, SF_FORMAT_PCM_U8, SF_FORMAT_DPCM_16, SF_FORMAT_VORBIS,
                            SF_FORMAT_MPEG_LAYER_III})
            writable = writable || formatHolds(major | subtype, 1, 44100);
        if (!writable) continue;
        previous = majorFormatName(major);
        list += (list.empty() ? "." : ", .") + std::string(e.extension);
    }
    return list;
}

// The order of the decisions matters: a wish for float beats the hint, the hint beats the codecs
// of Ogg and MP3, and those beat the input's own type. Candidates are tested with the real channel
// count and rate, so a returned format is one that libsndfile accepts for this audio.
OutputChoice chooseOutputFormat(int majorAndHint, int inputFormat, bool wantFloat, int channels, int sampleRateHz)
{
    const int major = majorAndHint & SF_FORMAT_TYPEMASK;
    const int hint = majorAndHint & SF_FORMAT_SUBMASK;
    const int inputSubtype = inputFormat & SF_FORMAT_SUBMASK;
    const std::string formatName = majorFormatName(major);
    auto holds = [&](int subtype) { return formatHolds(major | subtype, channels, sampleRateHz); };
    auto chosen = [&](int subtype) {
        OutputChoice choice{major | subtype, ""};
        // Exact types are compared, so 16-bit ALAC input written as 16-bit PCM gets a note though
        // its width is unchanged.
        if (subtype != inputSubtype && !wantFloat)
            choice.note = "written as " + subtypeName(subtype) + ", from " + subtypeName(inputSubtype);
        return choice;
    };
    auto cannotHold = [&]() {
        return Failure(formatName + " files cannot hold " + std::to_string(channels) + " channel(s) at " +
                       std::to_string(sampleRateHz) + " Hz");
    };

    // Tested in mono at 44100 Hz, so that a refusal points to the encoder and not to this input's
    // channels or rate.
    if (major == SF_FORMAT_MPEG && !formatHolds(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 44100))
        throw Failure("this program's libsndfile cannot write MP3; it writes " + writableFormatList());
    if (wantFloat) {
        if (!holds(SF_FORMAT_FLOAT))
            throw Failure(formatName + " files cannot hold 32-bit float samples; drop --float or pick another format");
        return chosen(SF_FORMAT_FLOAT);
    }
    // A type named by the extension is not swapped for another: .opus from Vorbis input becomes
    // Opus or fails, while .ogg carries no hint and keeps Vorbis below.
    if (hint) {
        if (holds(hint)) return chosen(hint);
        throw Failure(subtypeName(hint) + " cannot hold " + std::to_string(channels) + " channel(s) at " +
                      std::to_string(sampleRateHz) + " Hz");
    }

    // Containers of a lossy codec of their own take that codec (Ogg keeps
    // the input's own Vorbis or Opus).
    if (major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG) {
        const bool keep = major == SF_FORMAT_OGG && (inputSubtype == SF_FORMAT_VORBIS || inputSubtype == SF_FORMAT_OPUS);
        if (keep && holds(inputSubtype)) return chosen(inputSubtype);
        const int codec = major == SF_FORMAT_OGG ? SF_FORMAT_VORBIS : SF_FORMAT_MPEG_LAYER_III;
        if (holds(codec)) return chosen(codec);
        throw cannotHold();
    }

    // Lossless input keeps its width where the format holds it, else the
    // closest; compressed and 8-bit input becomes 16-bit, as any editor
    // would make it.
    std::vector<int> preferred;
    // Compressed types give 0 and 8-bit PCM gives 8; both end in the last branch, which tries 16
    // bits first.
    const int bits = losslessIntegerBits(inputSubtype);
    if (isFloatType(inputSubtype)) {
        preferred = {inputSubtype, SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16};
    } else if (bits == 32) {
        preferred = {SF_FORMAT_PCM_32, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16};
    } else if (bits == 24) {
        preferred = {SF_FORMAT_PCM_24, SF_FORMAT_PCM_16};
    } else {
        preferred = {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24};
    }
    preferred.insert(preferred.end(), {SF_FORMAT_FLOAT, SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8});
    for (int subtype : preferred)
        if (holds(subtype)) return chosen(subtype);

    // Anything else it takes (a format with a codec of its own).
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        // The command reads an index from this field and puts the sample type found there in its
        // place.
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &info, sizeof info);
        const int subtype = info.format & SF_FORMAT_SUBMASK;
        if (holds(subtype)) return chosen(subtype);
    }
    throw cannotHold();
}

bool streamsToPipe(int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_AU || major == SF_FORMAT_RAW;
}

std::string majorFormatName(int format) { return formatInfoName(SFC_GET_FORMAT_INFO, format & SF_FORMAT_TYPEMASK); }

std::string describeFormat(int format)
{
    return majorFormatName(format) + ", " + formatInfoName(SFC_GET_FORMAT_INFO, format & SF_FORMAT_SUBMASK);
}

}  // namespace cli

// libsndfile's MP3 decoder, libmpg123, prints its own notes and warnings on
// standard error ("Note: Trying to resync..."), which would reach the
// terminal between the program's lines without saying whose they are. This
// program's definition of mpg123_new, which libsndfile calls in place of
// the library's own, creates each decoder as the library does and makes it
// quiet; what went wrong is told by this program's own message.
extern "C" {
struct mpg123_handle_struct;
using Mpg123New = mpg123_handle_struct* (*)(const char* decoder, int* error);
using Mpg123Param2 = int (*)(mpg123_handle_struct* handle, int type, long value, double fvalue);

mpg123_handle_struct* mpg123_new(const char* decoder, int* error)
{
    static const auto create = reinterpret_cast<Mpg123New>(dlsym(RTLD_NEXT, "mpg123_new"));
    static const auto setParameter = reinterpret_cast<Mpg123Param2>(dlsym(RTLD_NEXT, "mpg123_param2"));
    if (!create) {
        if (error) *error = -1;  // MPG123_ERR
        return nullptr;
    }
    mpg123_handle_struct* handle = create(decoder, error);
    constexpr int kAddFlags = 2;  // MPG123_ADD_FLAGS
    constexpr long kQuiet = 0x20;  // MPG123_QUIET
    if (handle && setParameter) setParameter(handle, kAddFlags, kQuiet, 0.0);
    return handle;
}
}
