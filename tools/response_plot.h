// The response as an SVG picture: level in dB against frequency on a
// logarithmic axis, with grid, labels and the band's -3 dB points.
#pragma once

#include <string>

#include "response.h"

namespace cli {

std::string responseSvg(const ChannelSections& sections, const BandEdges& edges);

}  // namespace cli
