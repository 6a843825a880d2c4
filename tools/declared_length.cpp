#include "declared_length.h"

#include <sndfile.h>

#include <cstdint>
#include <cstring>

namespace cli {

namespace {

// Bounds-checked reads from the header bytes: a read past the end fails.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool has(std::size_t at, std::size_t n) const { return at <= size_ && n <= size_ - at; }
    bool is(std::size_t at, const char* tag) const
    {
        const std::size_t n = std::strlen(tag);
        return has(at, n) && std::memcmp(data_ + at, tag, n) == 0;
    }
    std::uint64_t little(std::size_t at, int n) const
    {
        std::uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | data_[at + std::size_t(i)];
        return v;
    }
    std::uint64_t big(std::size_t at, int n) const
    {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | data_[at + std::size_t(i)];
        return v;
    }
    std::size_t size() const { return size_; }
    const std::uint8_t* data() const { return data_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// Streaming writers, which cannot go back to the header, put 0 or a huge
// size there; the latter is told from a true size by the file holding far
// less.
constexpr std::uint64_t kStreamingSize = 0x7fff0000;

bool declaresNothing(std::uint64_t bytes, std::int64_t fileSize)
{
    return bytes == 0 || (bytes >= kStreamingSize && fileSize >= 0 && std::uint64_t(fileSize) < kStreamingSize);
}

// The tags of the sample formats whose frames all have the size of the
// block (PCM, float, A-law, mu-law, and the extensible form of them).
bool fixedFrameSize(std::uint64_t formatTag)
{
    return formatTag == 1 || formatTag == 3 || formatTag == 6 || formatTag == 7 || formatTag == 0xfffe;
}

struct RiffFacts {
    std::uint64_t formatTag = 0, blockAlign = 0, factFrames = 0, dataBytes = 0;
    bool hasData = false;
};

std::int64_t riffFrames(const RiffFacts& f, std::int64_t fileSize)
{
    if (!f.hasData || declaresNothing(f.dataBytes, fileSize)) return -1;
    const std::uint64_t frames = fixedFrameSize(f.formatTag) && f.blockAlign > 0 ? f.dataBytes / f.blockAlign
                                                                                : f.factFrames;
    return frames > 0 && frames <= std::uint64_t(INT64_MAX) ? std::int64_t(frames) : -1;
}

void readFormatChunk(const Bytes& b, std::size_t body, RiffFacts& f)
{
    if (!b.has(body, 14)) return;
    f.formatTag = b.little(body, 2);
    f.blockAlign = b.little(body + 12, 2);
}

// RIFF WAVE and RF64: 8-byte chunk headers from byte 12, padded to even.
std::int64_t waveFrames(const Bytes& b, std::int64_t fileSize, bool rf64)
{
    RiffFacts f;
    std::uint64_t ds64Data = 0;
    for (std::size_t at = 12; b.has(at, 8) && !f.hasData;) {
        const std::uint64_t size = b.little(at + 4, 4);
        const std::size_t body = at + 8;
        if (b.is(at, "fmt ")) readFormatChunk(b, body, f);
        else if (b.is(at, "fact") && b.has(body, 4)) f.factFrames = b.little(body, 4);
        else if (b.is(at, "ds64") && b.has(body, 16)) ds64Data = b.little(body + 8, 8);
        else if (b.is(at, "data")) {
            f.hasData = true;
            f.dataBytes = rf64 && size == 0xffffffff ? ds64Data : size;
        }
        if (size > b.size()) break;
        at = body + std::size_t(size) + (size & 1);
    }
    if (rf64 && f.dataBytes == ~std::uint64_t(0)) return -1;
    return riffFrames(f, fileSize);
}

// Sony Wave64: 16-byte GUIDs (their first four bytes tell them apart) and
// 64-bit sizes that count the 24-byte header, chunks aligned to 8 bytes.
std::int64_t wave64Frames(const Bytes& b, std::int64_t fileSize)
{
    RiffFacts f;
    for (std::size_t at = 40; b.has(at, 24) && !f.hasData;) {
        const std::uint64_t size = b.little(at + 16, 8);
        const std::size_t body = at + 24;
        if (size < 24) break;
        if (b.is(at, "fmt ")) readFormatChunk(b, body, f);
        else if (b.is(at, "fact") && b.has(body, 8)) f.factFrames = b.little(body, 8);
        else if (b.is(at, "data")) {
            f.hasData = true;
            f.dataBytes = size - 24;
        }
        if (size > b.size()) break;
        at += std::size_t((size + 7) & ~std::uint64_t(7));
    }
    return riffFrames(f, fileSize);
}

// AIFF and AIFF-C: the frame count is in the COMM chunk.
std::int64_t aiffFrames(const Bytes& b, std::int64_t fileSize)
{
    for (std::size_t at = 12; b.has(at, 8);) {
        const std::uint64_t size = b.big(at + 4, 4);
        const std::size_t body = at + 8;
        if (b.is(at, "COMM") && b.has(body, 8)) {
            const std::uint64_t channels = b.big(body, 2), frames = b.big(body + 2, 4), bits = b.big(body + 6, 2);
            if (declaresNothing(frames * channels * ((bits + 7) / 8), fileSize)) return -1;
            return std::int64_t(frames);
        }
        if (size > b.size()) break;
        at = body + std::size_t(size) + (size & 1);
    }
    return -1;
}

// Sun/NeXT au: the data size is in the fixed header; all ones means "not
// known".
std::int64_t auFrames(const Bytes& b, std::int64_t fileSize)
{
    if (!b.has(0, 24)) return -1;
    const std::uint64_t bytes = b.big(8, 4), encoding = b.big(12, 4), channels = b.big(20, 4);
    std::uint64_t sampleBytes = 0;
    switch (encoding) {
    case 1: case 2: case 27: sampleBytes = 1; break;
    case 3: sampleBytes = 2; break;
    case 4: sampleBytes = 3; break;
    case 5: case 6: sampleBytes = 4; break;
    case 7: sampleBytes = 8; break;
    default: return -1;
    }
    if (bytes == 0xffffffff || channels == 0 || channels > 1024 || declaresNothing(bytes, fileSize)) return -1;
    return std::int64_t(bytes / (sampleBytes * channels));
}

// The last Ogg page must carry the end-of-stream flag. The last page is
// the last "OggS" whose page, by its segment table, fits in the file: a
// page that would run past the end was cut off.
bool oggEndMarkMissing(const Bytes& b)
{
    if (b.size() < 27) return false;
    for (std::size_t at = b.size() - 27 + 1; at-- > 0;) {
        if (!b.is(at, "OggS") || b.data()[at + 4] != 0) continue;
        const std::size_t segments = b.data()[at + 26];
        if (!b.has(at + 27, segments)) continue;
        std::size_t length = 27 + segments;
        for (std::size_t s = 0; s < segments; ++s) length += b.data()[at + 27 + s];
        if (!b.has(at, length)) continue;
        return (b.data()[at + 5] & 0x04) == 0;
    }
    return false;
}

}  // namespace

// More frames than this (years of audio) is no length a file could hold.
constexpr std::int64_t kMostFrames = std::int64_t(1) << 48;

DeclaredLength declaredLength(const std::uint8_t* head, std::size_t headSize, const std::uint8_t* tail,
                              std::size_t tailSize, std::int64_t fileSize, int major)
{
    const Bytes h(head, headSize);
    DeclaredLength length;
    switch (major & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
        if (h.is(0, "RIFF") && h.is(8, "WAVE")) length.frames = waveFrames(h, fileSize, false);
        break;
    case SF_FORMAT_RF64:
        if (h.is(0, "RF64") && h.is(8, "WAVE")) length.frames = waveFrames(h, fileSize, true);
        break;
    case SF_FORMAT_W64:
        if (h.is(0, "riff") && h.is(24, "wave")) length.frames = wave64Frames(h, fileSize);
        break;
    case SF_FORMAT_AIFF:
        if (h.is(0, "FORM") && (h.is(8, "AIFF") || h.is(8, "AIFC"))) length.frames = aiffFrames(h, fileSize);
        break;
    case SF_FORMAT_AU:
        if (h.is(0, ".snd")) length.frames = auFrames(h, fileSize);
        break;
    case SF_FORMAT_OGG:
        length.endMarkMissing = oggEndMarkMissing(Bytes(tail, tailSize));
        break;
    default: break;
    }
    if (length.frames > kMostFrames) length.frames = -1;
    return length;
}

}  // namespace cli
