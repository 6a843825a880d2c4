// A progress bar on standard error for renders that take a while: it shows
// up only after a second, only on a terminal, and is redrawn a few times a
// second at most.
#pragma once

#include <chrono>
#include <cstdint>

namespace cli {

class Progress {
public:
    // totalFrames 0 or less: the length is not known (a pipe).
    Progress(bool wanted, std::int64_t totalFrames, int sampleRateHz);
    void update(std::int64_t framesDone);
    void finish();  // the last line is left in place with a line break

private:
    void draw(std::int64_t framesDone);

    bool enabled_;
    bool shown_ = false;
    std::int64_t totalFrames_;
    int sampleRateHz_;
    std::chrono::steady_clock::time_point start_, lastDraw_;
    std::int64_t lastFrames_ = 0;
};

}  // namespace cli
