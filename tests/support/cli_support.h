// Running the built wirevoice program as a user does, and making and reading
// the audio files it works on.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "audio_files.h"
#include "run_program.h"
#include "scratch_folder.h"
#include "support.h"

namespace test {

inline RunResult wirevoice(const std::vector<std::string>& args, const RunOptions& options = {})
{
    return runProgram(WIREVOICE_PROGRAM, args, options);
}

// `wirevoice probe` with these arguments succeeds and prints each of these
// lines; its output, for further checks.
inline std::string expectProbeShows(const std::vector<std::string>& args, std::initializer_list<const char*> lines)
{
    std::vector<std::string> command{"probe"};
    command.insert(command.end(), args.begin(), args.end());
    const RunResult run = wirevoice(command);
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* line : lines) EXPECT_NE(run.out.find(line), std::string::npos) << line << "in:\n" << run.out;
    return run.out;
}

}  // namespace test
