/*
 * Builds the whole SVG picture in one string, from the sections' computed levels and the band
 * edges found beforehand. Axes turns frequency and level into picture coordinates, and the small
 * helpers turn those into SVG elements. The elements are appended in painting order, background
 * and grid first, then the frame, the curve and the edge marks, so later ones lie on top. Colours
 * and sizes stand as attributes on the elements, and the embedded style sheet overrides them
 * through the class names, so a class renamed in one place must be renamed in the other.
 */
#include "response_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace cli {

namespace {

// In SVG user units. With the margins below, the plot area is 860 - 70 - 30 = 760 wide and 520 -
// 56 - 64 = 400 high.
constexpr double kWidth = 860, kHeight = 520;
constexpr double kLeft = 70, kRight = 30, kTop = 56, kBottom = 64;
// The range of 66 dB is a whole number of 6 dB grid steps, so the first and last grid lines fall
// on the frame.
constexpr double kTopDb = 6, kBottomDb = -60;
constexpr double kLowestHz = 10;

// The plot is drawn for a wide screen; the style sheet in it follows a dark
// scheme and, where the picture is shown narrow (the page on a phone), draws
// fewer, larger labels so that they stay legible. Programs without style
// sheets show the light, wide plot.
constexpr const char* kStyle = R"(<style>
@media (prefers-color-scheme: dark) {
  .background { fill: #1f252c; }
  text { fill: #e8eaed; }
  text.subtitle { fill: #a5adb8; }
  .grid { stroke: #3b4550; }
  .grid.minor { stroke: #2a3139; }
  .grid.zero { stroke: #8a939e; }
  .frame { stroke: #a5adb8; }
  .curve { stroke: #7fb1e3; }
  line.mark { stroke: #ff7b6e; }
  text.mark, circle.mark { fill: #ff7b6e; }
}
@media (max-width: 640px) {
  text { font-size: 20px; }
  .title { font-size: 24px; }
  .subtitle { display: none; }
  .x-label { transform: translateY(4px); }
  .curve { stroke-width: 3; }
}
@media (max-width: 430px) {
  text { font-size: 28px; }
  .title { font-size: 28px; }
  text.mark { font-size: 24px; }
  .minor-label, .axis-title { display: none; }
  .x-label { transform: translateY(24px); }
  .grid, .frame, line.mark { stroke-width: 2; }
  .curve { stroke-width: 4; }
  circle.mark { r: 7px; }
}
</style>
)";

// Maps hertz and decibels to picture coordinates; highestHz, half the design rate, lies on the
// right edge of the plot.
struct Axes {
    double highestHz;
    double x(double hz) const
    {
        // Equal frequency ratios take equal widths. With highestHz at 22050, 10 Hz lands on 70,
        // 22050 Hz on 830 and 1000 Hz on 70 + 760 * ln(100) / ln(2205), about 524.6.
        return kLeft + (kWidth - kLeft - kRight) * std::log(hz / kLowestHz) / std::log(highestHz / kLowestHz);
    }
    // SVG's y grows downwards, so the level is subtracted from the top one: 6 dB gives 56, -60 dB
    // gives 456 and -3 dB gives 56 + 400 * 9 / 66, about 110.55.
    double y(double db) const { return kTop + (kHeight - kTop - kBottom) * (kTopDb - db) / (kTopDb - kBottomDb); }
};

// The format must take exactly one double. Text beyond 63 characters is cut off by snprintf, not
// written past the buffer.
std::string number(double v, const char* format = "%.2f")
{
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// From 1000 Hz up the value is given in thousands; %g drops trailing zeros, so 20000 becomes "20k"
// and 500 stays "500".
std::string frequencyLabel(double hz)
{
    if (hz >= 1000) return number(hz / 1000, "%g") + "k";
    return number(hz, "%g");
}

std::string line(double x1, double y1, double x2, double y2, const std::string& style)
{
    return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" +
           number(y2) + "\" " + style + "/>\n";
}

// The content goes in unescaped, so it must not contain markup characters such as < or &.
std::string text(double x, double y, const std::string& content, const std::string& extra = "")
{
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" " + extra + ">" + content + "</text>\n";
}

}  // namespace

std::string responseSvg(const ChannelSections& sections, const BandEdges& edges)
{
    const Axes axes{0.5 * double(sections.designRate)};
    const double plotLeft = kLeft, plotRight = kWidth - kRight, plotTop = kTop, plotBottom = kHeight - kBottom;
    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidth, "%g") + "\" height=\"" +
           number(kHeight, "%g") + "\" viewBox=\"0 0 " + number(kWidth, "%g") + " " + number(kHeight, "%g") +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += kStyle;
    svg += "<rect class=\"background\" width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    // Only defines the region; the curve refers to it by the id "plot", so the two names must
    // agree.
    svg += "<clipPath id=\"plot\"><rect x=\"" + number(plotLeft) + "\" y=\"" + number(plotTop) + "\" width=\"" +
           number(plotRight - plotLeft) + "\" height=\"" + number(plotBottom - plotTop) + "\"/></clipPath>\n";
    svg += text(kWidth / 2, 24,
                "Wirevoice: level of one channel at " + std::to_string(sections.designRate) + " Hz",
                "class=\"title\" text-anchor=\"middle\" font-size=\"16\" font-weight=\"bold\"");
    svg += text(kWidth / 2, 42,
                "three high-pass sections (" + number(sections.highPassCornerHz, "%.1f") +
                    " Hz) and three low-pass sections (" + number(sections.lowPassCornerHz, "%.1f") +
                    " Hz); the quantiser between them is left out",
                "class=\"subtitle\" text-anchor=\"middle\" fill=\"#444\"");

    // Grid: every 1, 2 and 5 of each decade, every 6 dB.
    const char* minor = "class=\"grid minor\" stroke=\"#e4e4e4\" stroke-width=\"1\"";
    const char* major = "class=\"grid\" stroke=\"#c4c4c4\" stroke-width=\"1\"";
    // With 22050 Hz as the highest, the decades are 10, 100, 1000 and 10000; in the last one the
    // lines at 10000 and 20000 are drawn and those from 30000 on are skipped.
    for (double decade = 10; decade < axes.highestHz; decade *= 10) {
        for (double step = 1; step < 10; ++step) {
            const double hz = decade * step;
            if (hz < kLowestHz || hz > axes.highestHz) continue;
            const bool labelled = step == 1 || step == 2 || step == 5;
            svg += line(axes.x(hz), plotTop, axes.x(hz), plotBottom, labelled ? major : minor);
            // Narrow, only the decades keep their labels.
            const char* labelStyle = step == 1 ? "class=\"x-label\" text-anchor=\"middle\""
                                               : "class=\"x-label minor-label\" text-anchor=\"middle\"";
            if (labelled) svg += text(axes.x(hz), plotBottom + 18, frequencyLabel(hz), labelStyle);
        }
    }
    // The steps are whole numbers, which a double holds exactly, so the loop reaches 6 and the
    // comparison of db with 0 is reliable.
    for (double db = kBottomDb; db <= kTopDb; db += 6) {
        svg += line(plotLeft, axes.y(db), plotRight, axes.y(db),
                    db == 0 ? "class=\"grid zero\" stroke=\"#888\" stroke-width=\"1\"" : major);
        // Narrow, every 12 dB.
        const bool every12Db = std::fmod(db - kBottomDb, 12) == 0;
        svg += text(plotLeft - 8, axes.y(db) + 4, number(db, "%g"),
                    every12Db ? "class=\"y-label\" text-anchor=\"end\"" : "class=\"y-label minor-label\" text-anchor=\"end\"");
    }
    svg += line(plotLeft, axes.y(-3), plotRight, axes.y(-3),
                "class=\"mark\" stroke=\"#d33\" stroke-width=\"1\" stroke-dasharray=\"5 4\"");
    svg += text(plotRight - 4, axes.y(-3) - 5, "-3 dB", "class=\"mark\" text-anchor=\"end\" fill=\"#d33\"");
    svg += "<rect class=\"frame\" x=\"" + number(plotLeft) + "\" y=\"" + number(plotTop) + "\" width=\"" + number(plotRight - plotLeft) +
           "\" height=\"" + number(plotBottom - plotTop) + "\" fill=\"none\" stroke=\"#333\"/>\n";
    svg += text(kWidth / 2, kHeight - 18, "frequency (Hz)", "class=\"axis-title\" text-anchor=\"middle\"");
    // The rotation is about the label's own anchor, (18, 256), so the text turns in place; a moved
    // label needs the same numbers in the transform.
    svg += text(18, (plotTop + plotBottom) / 2, "level (dB)",
                "class=\"axis-title\" text-anchor=\"middle\" transform=\"rotate(-90 18 " +
                    number((plotTop + plotBottom) / 2) + ")\"");

    // The curve, clipped to the plot where it falls below the lowest level.
    std::string points;
    // 801 points, evenly spaced on the logarithmic axis, which puts neighbours 760 / 800 = 0.95
    // units apart.
    const int count = 800;
    for (int i = 0; i <= count; ++i) {
        // The last point is pulled just below half the rate, since channelLevelDb takes only
        // frequencies below it.
        const double hz = kLowestHz * std::pow(axes.highestHz / kLowestHz, double(i) / count) * (i == count ? 1 - 1e-9 : 1);
        // Levels are held at -80 dB or above, which keeps the coordinates finite where the level
        // runs to minus infinity. That floor is still 20 dB under the plot, so the clipping hides
        // it.
        const double db = std::max(channelLevelDb(sections, hz), kBottomDb - 20);
        points += number(axes.x(hz)) + "," + number(axes.y(db)) + " ";
    }
    svg += "<polyline class=\"curve\" clip-path=\"url(#plot)\" fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"2\" points=\"" + points +
           "\"/>\n";

    // Each label on the side where the curve has fallen away below the line.
    const struct {
        // A reference into edges, which outlives this array.
        const std::optional<double>& hz;
        double dx;
        const char* style;
    } marks[] = {{edges.lowerHz, 8, "class=\"mark\" text-anchor=\"start\" fill=\"#d33\""},
                 {edges.upperHz, -8, "class=\"mark\" text-anchor=\"end\" fill=\"#d33\""}};
    for (const auto& mark : marks) {
        if (!mark.hz) continue;
        const double x = axes.x(*mark.hz), y = axes.y(-3);
        svg += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"4\" class=\"mark\" fill=\"#d33\"/>\n";
        svg += text(x + mark.dx, y + 18, number(*mark.hz, "%.0f") + " Hz", mark.style);
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace cli
