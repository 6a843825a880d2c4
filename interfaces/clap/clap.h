// The whole CLAP interface layer that Wirevoice's edition and host side use.
#pragma once

#include "base.h"
#include "extensions.h"
#include "plugin.h"
#include "process.h"
