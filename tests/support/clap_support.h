// The CLAP module under test, loaded once as a host loads it.
#pragma once

#include <cstdlib>
#include <string>

#include "clap_effect.h"
#include "clap_module.h"

namespace test {

// $WIREVOICE_CLAP, else this build's module.
inline std::string clapPath()
{
    if (const char* path = std::getenv("WIREVOICE_CLAP")) return path;
    return WIREVOICE_CLAP_PATH;
}

inline host::ClapModule& clapModule()
{
    static host::ClapModule module(clapPath());
    return module;
}

inline const clap_plugin_factory* clapFactory() { return clapModule().factory(); }

}  // namespace test
