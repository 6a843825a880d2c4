// The module's one factory: a static object that describes the one class and
// makes its instances.
#pragma once

#include "vst3/factory.h"

namespace wirevoice_vst3 {

vst3::IPluginFactory* factory();

}  // namespace wirevoice_vst3
