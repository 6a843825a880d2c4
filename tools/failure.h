// The one way a command of the wirevoice program gives up: a message for the
// user, printed as one line, and the exit status that goes with it.
#pragma once

#include <stdexcept>
#include <string>

namespace cli {

inline constexpr int kExitFailure = 1;  // the work could not be done
inline constexpr int kExitUsage = 2;    // the command line is wrong
inline constexpr int kExitCutShort = 3; // written, but an input held less than it declared

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message, int exitStatus = kExitFailure)
        : std::runtime_error(message), status(exitStatus)
    {
    }
    int status;
};

inline Failure usageError(const std::string& message) { return Failure(message, kExitUsage); }

}  // namespace cli
