/*
 * Draws one line on standard error that overwrites itself while a render runs. update() records
 * each frame count but draws only when enabled and when enough time has passed; finish() draws the
 * last recorded count and ends the line. The times shown are lengths of audio, worked out from
 * frames, not time elapsed.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kShowAfter = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

std::string clockTime(std::int64_t frames, int sampleRateHz)
{
    // A rate of zero or less gives 0:00 instead of a division by zero. 5733000 frames at 44100 Hz
    // are 130 seconds, shown as 2:10.
    const std::int64_t seconds = sampleRateHz > 0 ? frames / sampleRateHz : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", (long long)(seconds / 60), (long long)(seconds % 60));
    return text;
}

}  // namespace

Progress::Progress(bool wanted, std::int64_t totalFrames, int sampleRateHz)
    : enabled_(wanted && isatty(STDERR_FILENO)), totalFrames_(totalFrames), sampleRateHz_(sampleRateHz),
      start_(Clock::now()), lastDraw_(start_)
{
}

void Progress::update(std::int64_t framesDone)
{
    lastFrames_ = framesDone;
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now - start_ < kShowAfter || now - lastDraw_ < kRedrawEvery) return;
    lastDraw_ = now;
    draw(framesDone);
}

void Progress::draw(std::int64_t framesDone)
{
    std::string line = "\rwirevoice: ";
    if (totalFrames_ > 0) {
        // Held to 1 because more frames than announced would make the count of dots below
        // negative, and thus huge as a size_t.
        const double part = std::min(1.0, double(framesDone) / double(totalFrames_));
        const int filled = int(part * kBarWidth);
        line += '[';
        line.append(std::size_t(filled), '#');
        line.append(std::size_t(kBarWidth - filled), '.');
        line += "] ";
        char percent[16];
        std::snprintf(percent, sizeof percent, "%3d%% ", int(part * 100.0));
        line += percent + clockTime(framesDone, sampleRateHz_) + " of " + clockTime(totalFrames_, sampleRateHz_);
    } else {
        line += "rendered " + clockTime(framesDone, sampleRateHz_);
    }
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    shown_ = true;
}

void Progress::finish()
{
    // If nothing was drawn, a short render leaves no stray line break.
    if (!shown_) return;
    draw(lastFrames_);
    std::fputc('\n', stderr);
}

}  // namespace cli
