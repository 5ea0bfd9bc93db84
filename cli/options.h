#pragma once
// The command line of brinmoor-export, read into a plain struct.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brinmoor::cli {

// Bad input found before anything is sent: exit status 2, the message on one line.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::filesystem::path dir = ".";
    std::optional<std::filesystem::path> from;
    unsigned jobs = 4;
    bool dated = false;
    // --keep N: the complete dated runs each terminal keeps.
    std::optional<unsigned> keep;
    // As given, in order.
    std::vector<std::string> addresses;
    bool help = false;
    bool version = false;
};

// Reads the arguments after the program name. Options take their value as the
// next argument or after "=" (--jobs=8); each may be given once. --help and
// --version end the reading. Throws UsageError for an unknown or repeated
// option, a missing value, a --jobs or --keep that is not a positive whole
// number and a --keep without --dated. Addresses are not judged here.
Options parse_arguments(const std::vector<std::string>& args);

// The --help text, with examples.
std::string usage_text();

}  // namespace brinmoor::cli
