#include "core/export/export_report.h"

namespace brinmoor {

namespace {
// A line break in a terminal's text must not start a second diagnostic.
std::string one_line(std::string line) {
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}
}  // namespace

std::string failure_line(const std::string& address, const std::string& what) {
    return one_line("export from " + address + " failed: " + what);
}

std::string cancelled_line(const std::string& address, std::optional<std::size_t> persons,
                           std::size_t done) {
    if (!persons) return one_line("export from " + address + " cancelled before the person list arrived");
    return one_line("export from " + address + " cancelled after " + std::to_string(done) + " of " +
                    std::to_string(*persons) + " persons");
}

}  // namespace brinmoor
