#pragma once
// DIR/index.html: every terminal of a backup folder at a glance, read from the
// run folders themselves, so that runs of several scheduled tasks sharing DIR
// all appear. A terminal whose newest complete run is old, or whose latest
// run did not complete, stands out.

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brinmoor::history {

inline constexpr const char* fleet_page_name = "index.html";
// A newest complete run older than this makes its terminal stand out.
inline constexpr double stale_hours = 36;

// The lines of a change report by kind.
struct ChangeTally {
    std::size_t persons_added = 0;
    std::size_t persons_removed = 0;
    std::size_t pictures_added = 0;
    std::size_t pictures_removed = 0;
    std::size_t pictures_replaced = 0;
};

struct TerminalRow {
    std::string folder;   // the terminal folder's name under DIR
    std::string address;  // as its newest run recorded it; the folder's name without one
    struct Complete {
        std::string run;  // folder name
        std::size_t persons = 0;
        std::size_t pictures = 0;
        // From its change report; none for a first run.
        std::optional<ChangeTally> changes;
        std::string page;  // its change page's file name; empty when it has none
    };
    std::optional<Complete> complete;  // the newest complete run
    struct Incomplete {
        std::string run;
        std::optional<std::string> reason;  // none for a run that was killed
        std::string detail = {};            // the technical line, when recorded
    };
    std::optional<Incomplete> incomplete;  // the latest run, when it did not complete
    // The latest run's folder name when it is in progress (then no incomplete).
    std::optional<std::string> running;
    // The sites the run's list puts it under; none for a terminal of another list.
    std::vector<std::string> sites = {};
};

// The sites a run's list names, by the folder_key of each terminal folder's name.
using SitesByFolder = std::map<std::string, std::vector<std::string>>;

// The counts of the change report CSV's lines by kind; none when it cannot be read.
std::optional<ChangeTally> tally_change_report(const std::filesystem::path& csv);

// One row per folder under dir that holds a dated run (never through a link),
// in name order, each with the sites `sites` gives its folder.
std::vector<TerminalRow> read_fleet(const std::filesystem::path& dir,
                                    const SitesByFolder& sites = {});

// The page: a line of totals, then a row per terminal with its address and
// sites (本社・警備), its newest complete
// run's start time and age at `now`, persons, pictures, changes with a link to
// its page, and the latest run's time and reason where it did not complete
// (the Japanese reason, the technical line beneath it in small type), or its
// start where it is in progress (実行中). Rows of a terminal with no complete
// run younger than stale_hours have the class "stale", of one whose latest
// run did not complete "failed", of one in progress "running". A fleet of
// more than page_rows_per_section terminals shows that many, those that need
// a look first, and counts the rest. Written to out as it goes.
void write_fleet_page_html(const std::vector<TerminalRow>& rows, std::time_t now,
                           std::ostream& out);

// Writes dir/index.html whole from the folders under dir, with the sites
// `sites` gives them. Throws std::runtime_error naming the file.
void write_fleet_page(const std::filesystem::path& dir, std::time_t now,
                      const SitesByFolder& sites = {});

}  // namespace brinmoor::history
