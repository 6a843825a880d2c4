// What a file's own header says about its length, read from its bytes.
// libsndfile trims the length of a WAV, AIFF or AU file whose data runs
// past the end of the file to what is there, so a file cut short looks
// whole through it; these few lines of header tell the two apart.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cli {

struct DeclaredLength {
    std::int64_t frames = -1;  // the frames the header declares; -1: none declared
    bool endMarkMissing = false;  // an Ogg stream whose last page is not marked as its end
};

// `head` holds the file's first bytes (the chunks before the audio data),
// `tail` its last ones; `major` is libsndfile's major format of the file
// (SF_FORMAT_WAV, ...). A length that streaming writers put for "not known"
// (0, or 2 GB and more in a file much smaller than that) declares nothing.
// Safe for any bytes: whatever cannot be parsed declares nothing.
DeclaredLength declaredLength(const std::uint8_t* head, std::size_t headSize, const std::uint8_t* tail,
                              std::size_t tailSize, std::int64_t fileSize, int major);

}  // namespace cli
