// wirevoice render --out-dir DIR IN...: many files, several at a time.
#pragma once

#include <string>
#include <vector>

#include "render_file.h"

namespace cli {

struct BatchRequest {
    std::vector<std::string> inputs;  // files and folders
    std::string outDir;
    int jobs = 0;  // files at a time; 0: one per processor core
    bool recursive = false;
    bool quiet = false;
    RenderJob job;  // the options every file is rendered with
};

// Renders every input into outDir under its own name (its relative path for
// the files of a folder); the others still render when one fails. Returns 0
// when all were rendered whole, 1 when any failed (a line for each, then the
// count), else 3 when an input was cut short (its output kept, a line for
// each, then the count). Throws a Failure before any work when two inputs would land on the
// same output, when there is nothing to render or when outDir cannot be made.
int batchRender(const BatchRequest& request);

}  // namespace cli
