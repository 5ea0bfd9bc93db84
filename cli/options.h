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
    // --fresh: a dated run reads back every earlier picture it would link.
    bool fresh = false;
    // --verify: check the dated runs under dir against their manifests
    // instead of exporting; with --max-age HOURS a terminal whose newest
    // complete run is older fails too.
    bool verify = false;
    // --repair: heal the damaged files of the dated runs under dir from the
    // sound copies in their terminal's other runs instead of exporting.
    bool repair = false;
    std::optional<unsigned> max_age_hours;
    // --roster FILE --output FILE: a roster and its pictures made into an
    // import file instead of exporting; --picture-column names the column of
    // the pictures' file names, --max-side and --max-kb the fitting limits.
    std::optional<std::filesystem::path> roster;
    std::optional<std::filesystem::path> output;
    std::optional<std::string> picture_column;
    std::optional<unsigned> max_side;
    std::optional<unsigned> max_kb;
    // --review ROSTER.csv: the backups under dir compared with a roster,
    // sending nothing; the findings go into the folder --output names;
    // --terminal-column names the roster's column of each row's terminals,
    // --max-age HOURS the age beyond which a backup counts as stale. The
    // picture options make the import files as --roster does.
    std::optional<std::filesystem::path> review;
    std::optional<std::string> terminal_column;
    // As given, in order.
    std::vector<std::string> addresses;
    bool help = false;
    bool version = false;
};

// Reads the arguments after the program name. Options take their value as the
// next argument or after "=" (--jobs=8); each may be given once. --help and
// --version end the reading. Throws UsageError for an unknown or repeated
// option, a missing value, a --jobs or --keep that is not a positive whole
// number, a --keep or --fresh without --dated, a --max-age without --verify
// or --review, --verify or --repair with an option of the export, --repair
// with --verify, --roster with an option
// of the export or an address or without --output, --review with an option
// of the export, --verify, --repair or --roster, --terminal-column without --review,
// and the roster's options without --roster or --review. Addresses are not
// judged here.
Options parse_arguments(const std::vector<std::string>& args);

// The --help text, with examples.
std::string usage_text();

}  // namespace brinmoor::cli
