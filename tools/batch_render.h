// wirevoice render --out-dir DIR IN...: many files, several at a time.
#pragma once

#include <string>
#include <utility>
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

// The files a batch would render, each with its output, in the batch's
// order; throws the Failure that batchRender would before any work (an
// unknown format, nothing to render, two inputs landing on one output).
// For other schedulers of the same batch (the Python edition's corpus).
std::vector<std::pair<std::string, std::string>> plannedOutputs(const BatchRequest& request);

}  // namespace cli
