// wirevoice probe for a CLAP module: the entry, the factory's descriptors,
// then one instance's audio ports and the extensions it offers, as a host
// sees them before activation.
#pragma once

#include "effect_host.h"

namespace cli {

void probeClap(EffectHost& host);

}  // namespace cli
