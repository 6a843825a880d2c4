// Audio files through libsndfile: reading any file it knows, writing the
// format named by an extension, and the choice of the sample type.
#pragma once

#include <sndfile.h>
#include <sys/types.h>

#include <string>

namespace cli {

class AudioInput {
public:
    // "-" reads standard input. Throws a Failure for a missing or unreadable
    // file and for one that libsndfile cannot read.
    explicit AudioInput(const std::string& path);
    ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    const SF_INFO& info() const { return info_; }
    const std::string& name() const { return name_; }
    bool isFile(dev_t device, ino_t inode) const { return device == device_ && inode == inode_; }

    // Up to `frames` frames, interleaved; fewer only at the end of the file.
    sf_count_t read(float* interleaved, sf_count_t frames);

private:
    std::string name_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

class AudioOutput {
public:
    // Writes to an open descriptor, which stays the caller's.
    AudioOutput(int fd, const std::string& name, int format, int channels, int sampleRateHz);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Integer sample types are written as the nearest step, clipped to the
    // type's range; other types take the floats as they are.
    void write(const float* interleaved, sf_count_t frames);
    void finish();  // completes the header; throws a Failure on any error

    long long clippedSamples() const { return clipped_; }

private:
    std::string name_;
    int channels_;
    int integerBits_;  // 8, 16, 24 or 32 for integer PCM, else 0
    SNDFILE* file_ = nullptr;
    long long clipped_ = 0;
};

// The major format for a file name's extension ("wav", "flac", ...), with a
// subtype where the extension implies one (".opus"); 0 when unknown.
int formatForExtension(const std::string& extension);
std::string extensionOf(const std::string& path);

// The format to write: the major format with the input's sample type where
// it can hold it, else the closest it can (32-bit float when asked for).
// Throws a Failure when the format cannot hold this audio at all.
int chooseOutputFormat(int majorAndHint, int inputFormat, bool wantFloat, int channels, int sampleRateHz);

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
