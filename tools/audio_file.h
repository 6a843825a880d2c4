// Audio files through libsndfile: reading any file it knows, writing the
// format named by an extension, and the choice of the sample type.
#pragma once

#include <sndfile.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace cli {

class AudioInput {
public:
    // "-" reads standard input. Throws a Failure for a missing or unreadable
    // file and for one that libsndfile cannot read.
    explicit AudioInput(const std::string& path);
    // A file held in memory, read as a file of that name would be.
    AudioInput(const void* bytes, std::size_t size, const std::string& name);
    ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    const SF_INFO& info() const { return info_; }
    const std::string& name() const { return name_; }
    bool isFile(dev_t device, ino_t inode) const { return device == device_ && inode == inode_; }

    // Up to `frames` frames, interleaved; fewer only at the end of the file.
    sf_count_t read(float* interleaved, sf_count_t frames);

    // The frames the file says it holds, by its header or its decoder;
    // -1 when it says nothing (a stream written without going back).
    std::int64_t expectedFrames() const;
    // Empty when framesRead is the whole file; else one line saying that
    // it ended early and how many of how many frames were read.
    std::string shortfall(std::int64_t framesRead) const;

private:
    struct Memory;
    void readHeaderLength(int fd);

    std::string name_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool regularFile_ = false;
    std::int64_t headerFrames_ = -1;
    bool endMarkMissing_ = false;
    std::unique_ptr<Memory> memory_;
};

class AudioOutput {
public:
    // Writes to an open descriptor, which stays the caller's. expectedFrames
    // (-1: not known) decides whether a WAV file needs its large form,
    // RF64; a format that has none and cannot hold them fails here.
    AudioOutput(int fd, const std::string& name, int format, int channels, int sampleRateHz,
                std::int64_t expectedFrames);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Integer sample types are written as the nearest step, clipped to the
    // type's range; other types take the floats as they are.
    void write(const float* interleaved, sf_count_t frames);
    void finish();  // completes the header; throws a Failure on any error

    long long clippedSamples() const { return clipped_; }
    // "written as RF64, ..." when a WAV file took its large form; else empty.
    const std::string& note() const { return note_; }

private:
    [[noreturn]] void fail(const std::string& why) const;
    std::string tooLarge() const;

    int fd_;
    std::string name_;
    int format_;
    int channels_;
    int integerBits_;  // 8, 16, 24 or 32 for integer PCM, else 0
    SNDFILE* file_ = nullptr;
    long long clipped_ = 0;
    long long limitBytes_ = 0;  // the largest file the format holds; 0: no limit
    bool mayGrow_ = false;  // RF64 that stays plain WAV when small
    std::string note_;
};

// The major format for a file name's extension ("wav", "flac", ...), with a
// subtype where the extension implies one (".opus"); 0 when unknown.
int formatForExtension(const std::string& extension);
std::string extensionOf(const std::string& path);

// The format to write, and a note for the user when its sample type is not
// the input's (empty when it is, or when float was asked for).
struct OutputChoice {
    int format;
    std::string note;
};

// The major format with a sample type chosen as a user expects: 16-, 24- and
// 32-bit integers and float stay what they are where the format holds them
// (else the closest it does); compressed and 8-bit input becomes 16-bit; Ogg
// and MP3 take their own codec; 32-bit float when asked for. Throws a
// Failure when the format cannot hold this audio at all, or when this
// libsndfile cannot write MP3 (naming the formats it can write).
OutputChoice chooseOutputFormat(int majorAndHint, int inputFormat, bool wantFloat, int channels, int sampleRateHz);

// The extensions of the formats this libsndfile writes: ".wav, .aiff, ...".
std::string writableFormatList();
std::string subtypeName(int format);

// Whether libsndfile can write this major format to a pipe.
bool streamsToPipe(int format);

// libsndfile's last error, for a message of our own.
std::string libraryMessage(SNDFILE* file);

// "WAV (Microsoft), Signed 16 bit PCM"; the first part alone.
std::string describeFormat(int format);
std::string majorFormatName(int format);

// The nearest step of a signed integer of `bits` bits for a sample of full
// scale 1.0 (2^(bits-1) steps per unit), clipped to the type's range, half
// steps away from zero, NaN as 0. Sets clipped when the range was exceeded.
long long integerSample(float sample, int bits, bool& clipped);

}  // namespace cli
