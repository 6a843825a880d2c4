// Running the built wirevoice program as a user does, and making and reading
// the audio files it works on.
#pragma once

#include "audio_files.h"
#include "run_program.h"
#include "scratch_folder.h"
#include "support.h"

namespace test {

inline RunResult wirevoice(const std::vector<std::string>& args, const RunOptions& options = {})
{
    return runProgram(WIREVOICE_PROGRAM, args, options);
}

}  // namespace test
