// wirevoice response: what the band filters do to one channel.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "commands.h"
#include "design.h"
#include "failure.h"
#include "options.h"
#include "response.h"
#include "response_plot.h"
#include "start_up.h"
#include "temp_file.h"

namespace cli {

// The rate range and the 44100 Hz default are plain text here, while dsp::isDesignableRate and
// dsp::kDefaultSampleRateHz decide them; change them together.
const char* const kResponseUsage =
    "usage: wirevoice response [--rate HZ] [--svg FILE]\n"
    "Prints the magnitude response of one channel's six filter sections, as\n"
    "designed at the rate (default 44100 Hz): the level at the standard\n"
    "third-octave frequencies, the two -3 dB points and the level at 1000 Hz.\n"
    "The quantiser between the sections is left out.\n"
    "\n"
    "  --rate HZ    the sample rate to design for, 1 to below 2147483648\n"
    "  --svg FILE   also draw the response into FILE as an SVG picture\n"
    "  --help       this text\n";

namespace {

// Takes the text only if strtof consumes it to the end, so "44100Hz" fails because end stops at
// the H. errno is cleared first, since strtof sets it on a range error but does not reset it on
// success. Empty text needs its own test: there end already points at the closing zero.
float parseRate(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const float rate = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !dsp::isDesignableRate(rate))
        throw usageError("--rate wants a sample rate in Hz from 1 to below 2147483648, not '" + text + "'");
    return rate;
}

// Writes to a temporary file beside the resolved target, so an existing picture stays untouched
// until commit renames the new one over it. If a write fails, the exception destroys file, which
// removes the temporary one.
void writeWhole(const std::string& path, const std::string& content)
{
    TempFile file(resolveOutputPath(path));
    const char* at = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        // One write may take fewer bytes than asked, so at and left move on by n and the loop
        // sends the rest. A call interrupted by a signal is simply repeated.
        const ssize_t n = ::write(file.fd(), at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Failure("cannot write " + path + ": " + std::strerror(errno));
        at += n;
        left -= std::size_t(n);
    }
    file.commit();
}

}  // namespace

int responseCommand(const Args& args)
{
    const ParsedOptions options = parseOptions(args, {{"rate", true}, {"svg", true}, {"help", false}});
    // Help comes before the checks below, so it is printed even beside a stray operand or a bad
    // rate.
    if (options.has("help")) {
        std::fputs(kResponseUsage, stdout);
        return 0;
    }
    if (!options.operands.empty()) throw usageError("response takes no operand: " + options.operands[0]);
    const float rate = options.has("rate") ? parseRate(options.value("rate")) : dsp::kDefaultSampleRateHz;
    if (options.has("svg") && options.value("svg").empty()) throw usageError("--svg needs a file name");

    const ChannelSections sections = designedSections(rate);
    const BandEdges edges = findBandEdges(sections);
    // The plot first: a plot that cannot be written fails the whole command.
    if (options.has("svg")) writeWhole(options.value("svg"), responseSvg(sections, edges));

    std::printf("Response of one channel at a design rate of %d Hz: three high-pass sections\n"
                "(corner %.2f Hz) and three low-pass sections (corner %.2f Hz), from the\n"
                "designed coefficients. The 1/64-step quantiser between them is left out:\n"
                "it is not linear and has no frequency response of its own.\n\n",
                sections.designRate, sections.highPassCornerHz, sections.lowPassCornerHz);
    std::printf("%12s  %10s\n", "frequency", "level");
    // The centres stop below half the design rate because channelLevelDb is defined only there.
    for (double hz : thirdOctaveCentresHz(0.5 * sections.designRate))
        std::printf("%9g Hz  %7.2f dB\n", hz, channelLevelDb(sections, hz));
    std::printf("\n");
    if (edges.lowerHz) std::printf("lower -3 dB point: %.1f Hz\n", *edges.lowerHz);
    else std::printf("lower -3 dB point: none\n");
    if (edges.upperHz) std::printf("upper -3 dB point: %.1f Hz\n", *edges.upperHz);
    else std::printf("upper -3 dB point: none\n");
    // At a design rate of 2000 Hz or less, 1000 Hz is not below half the rate, so the line is left
    // out.
    if (1000.0 < 0.5 * sections.designRate)
        std::printf("level at 1000 Hz:  %.2f dB\n", channelLevelDb(sections, 1000.0));
    std::printf("peak level:        %.3f dB at %.0f Hz\n", edges.peakDb, edges.peakHz);

    if (options.has("svg")) std::printf("plot written to %s\n", options.value("svg").c_str());
    return 0;
}

}  // namespace cli
