// wirevoice probe for a VST 3 bundle or module: the factory and its classes,
// then one instance's interfaces, buses and answers, as a host sees them.
#pragma once

#include <string>

#include "effect_host.h"

namespace cli {

void probeVst3(EffectHost& host);

// Shared with the VST 2 probe (probe_command.cpp).
std::string quoted(const std::string& text);

}  // namespace cli
