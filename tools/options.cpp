/*
 * Splits a command's arguments into named values and operands, checking each option against the
 * list the caller supplies. The result is a ParsedOptions, whose values are looked up by name
 * without the dashes. Numeric text is checked separately, when a caller passes it on with its
 * limits. Mistakes are thrown as usage errors, which carry exit status 2.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>

#include "failure.h"

namespace cli {

// The fallback stands in only for an option that was not given; a flag that was given holds an
// empty string.
std::string ParsedOptions::value(const std::string& name, const std::string& fallback) const
{
    const auto found = values.find(name);
    return found == values.end() ? fallback : found->second;
}

ParsedOptions parseOptions(const std::vector<std::string>& args, const std::vector<KnownOption>& known)
{
    ParsedOptions parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // After "--" even "-x.wav" is an operand; a lone "-" or an empty argument is one anywhere.
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            parsed.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h") arg = "--help";
        if (arg.rfind("--", 0) != 0) throw usageError("unknown option " + arg);

        std::string name = arg.substr(2), value;
        bool valueGiven = false;
        // Only the first '=' splits, so "--name=a=b" gives the value "a=b".
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            valueGiven = true;
        }
        const KnownOption* option = nullptr;
        for (const KnownOption& s : known)
            if (s.name == name) option = &s;
        if (!option) throw usageError("unknown option --" + name);
        if (option->takesValue && !valueGiven) {
            if (i + 1 >= args.size()) throw usageError("--" + name + " needs a value");
            // The next argument is taken even if it starts with a dash, and advancing i keeps it
            // from being parsed again.
            value = args[++i];
        } else if (!option->takesValue && valueGiven) {
            throw usageError("--" + name + " takes no value");
        }
        // A repeated option overwrites its earlier value, so the last one wins.
        parsed.values[name] = value;
    }
    return parsed;
}

long parseWholeNumber(const std::string& option, const std::string& text, long low, long high)
{
    // strtol reports overflow through errno but does not clear it on success, so a stale error
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    const bool whole = !text.empty() && end && *end == '\0' && errno == 0 && text[0] != ' ';
    if (!whole || n < low || n > high)
        throw usageError(option + " wants a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'");
    return n;
}

}  // namespace cli
