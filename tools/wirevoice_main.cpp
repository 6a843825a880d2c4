// wirevoice: renders audio files through the Wirevoice plug-in, shows its
// response and what a host sees of it.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "commands.h"
#include "failure.h"
#include "identity.h"

namespace {

const char* const kUsage =
    "usage: wirevoice COMMAND [options]\n"
    "\n"
    "  wirevoice render [options] IN OUT   run an audio file through the plug-in\n"
    "  wirevoice render [options] --out-dir DIR IN...\n"
    "                                      many files, several at a time\n"
    "  wirevoice response [--rate HZ] [--svg FILE]\n"
    "                                      the band filters' response\n"
    "  wirevoice probe [--plugin PATH]     what a host sees of the plug-in\n"
    "  wirevoice --version                 the program's version\n"
    "\n"
    "'wirevoice COMMAND --help' tells more about each command. Exit status: 0 on\n"
    "success, 1 when the work failed, 2 for a wrong command line.\n";

}  // namespace

// Picks the command by its exact first word and turns every outcome into the exit status. Commands
// report failure by throwing, so the messages and their "wirevoice: " prefix are made here alone,
// on stderr, which keeps stdout for results.
int main(int argc, char** argv)
{
    // Skips the program name and the command word. Without a command the range starts at its own
    // end and args is empty.
    const cli::Args args(argv + (argc > 1 ? 2 : 1), argv + argc);
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "render") return cli::renderCommand(args);
        if (command == "response") return cli::responseCommand(args);
        if (command == "probe") return cli::probeCommand(args);
        if (command == "--help" || command == "-h" || command == "help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (command == "--version") {
            std::printf("%s %s\n", wirevoice_identity::kPackageName, wirevoice_identity::kVersion);
            return 0;
        }
        // Thrown inside the try, so a missing or unknown command takes the same path as a usage
        // error from a command.
        throw cli::usageError(command.empty() ? "no command given" : "unknown command " + command);
    } catch (const cli::Failure& failure) {
        // The failure brings its own exit status; only a wrong command line adds the pointer to
        // the help.
        std::fprintf(stderr, "wirevoice: %s%s\n", failure.what(),
                     failure.status == cli::kExitUsage ? " (see wirevoice --help)" : "");
        return failure.status;
    } catch (const std::exception& error) {
        // Other standard exceptions, such as std::bad_alloc, carry no status and count as failed
        // work.
        std::fprintf(stderr, "wirevoice: %s\n", error.what());
        return cli::kExitFailure;
    }
}
