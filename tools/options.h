// A small command-line reader: long options with or without a value
// ("--block 64" or "--block=64"), "--" ending the options, and "-" taken as
// an operand (standard input or output).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace cli {

struct KnownOption {
    std::string name;  // without the leading "--"
    bool takesValue;
};

struct ParsedOptions {
    std::map<std::string, std::string> values;  // flags map to ""
    std::vector<std::string> operands;

    bool has(const std::string& name) const { return values.count(name) != 0; }
    std::string value(const std::string& name, const std::string& fallback = "") const;
};

// Throws a usage error for an unknown option, a missing value or a value
// given to a flag. "-h" is read as "--help".
ParsedOptions parseOptions(const std::vector<std::string>& args, const std::vector<KnownOption>& known);

// A whole decimal number within [low, high], else a usage error naming the option.
long parseWholeNumber(const std::string& option, const std::string& text, long low, long high);

}  // namespace cli
