// The wirevoice program's commands. Each takes the arguments after its name
// and returns the exit status; failures are thrown as cli::Failure.
#pragma once

#include <string>
#include <vector>

namespace cli {

using Args = std::vector<std::string>;

int renderCommand(const Args& args);
int responseCommand(const Args& args);
int probeCommand(const Args& args);

extern const char* const kRenderUsage;
extern const char* const kResponseUsage;
extern const char* const kProbeUsage;

}  // namespace cli
