/*
 * Reads a terminal's dated folders as its run history: the folder name alone gives a run's start
 * and its place in the order, while the completion mark tells whether it finished. The helpers
 * that slice a name rely on is_dated_run_name having accepted its form. dated_run_folders sorts
 * oldest first, dated_runs adds each run's state, and newest_complete_run and prune_runs search
 * that list from its end to meet the newest first. Only prune_runs deletes anything.
 */
#include "history/run_history.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/files/native_file.h"
#include "core/files/quoted_path.h"
#include "core/files/utf8_path.h"
#include "history/plain_folder.h"
#include "history/run_lock.h"

namespace brinmoor::history {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view stamp_form = "0000-00-00_000000";

}  // namespace

// Needs a name whose form is_dated_run_name has checked: with a shorter one `first` would point
// past the end. A bare stamp is run 1; "2024-03-05_101500_12" gives 12.
unsigned long dated_run_number(std::string_view name) {
    if (name.size() == stamp_form.size()) return 1;
    unsigned long n = 0;
    const char* first = name.data() + stamp_form.size() + 1;
    std::from_chars(first, name.data() + name.size(), n);
    return n;
}

namespace {

// Removes an entry of a run: a file or a link as itself; a folder, depth
// levels deep at most, with what it holds.
void remove_entry(const fs::path& entry, int depth, std::error_code& ec) {
    // Depth falls by one per level: the run has 2, faces 1, a picture 0. A folder met at 0 is not
    // entered, so fs::remove fails on it unless it is empty.
    if (depth > 0 && is_plain_folder(entry)) {
        for (fs::directory_iterator it(entry, ec), end; !ec && it != end; it.increment(ec)) {
            remove_entry(it->path(), depth - 1, ec);
            if (ec) return;
        }
        if (ec) return;
    }
    fs::remove(entry, ec);
}

// A run is its files and faces/ with the pictures: two levels. Its marker goes
// first, so a run that cannot be removed whole no longer counts as complete.
void remove_run(const fs::path& run) {
    std::error_code ec;
    // A marker that is already missing is no error here, so incomplete runs can be removed too.
    fs::remove(run / run_marker_name, ec);
    if (!ec) remove_entry(run, 2, ec);
    if (ec)
        throw std::runtime_error("cannot remove the old run " + quoted_path(run) + ": " +
                                 system_error_text(ec));
}

}  // namespace

bool is_dated_run_name(std::string_view name) {
    if (name.size() < stamp_form.size()) return false;
    for (std::size_t i = 0; i < stamp_form.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (stamp_form[i] == '0' ? !digit : name[i] != stamp_form[i]) return false;
    }
    const std::string_view rest = name.substr(stamp_form.size());
    if (rest.empty()) return true;
    // The suffix is an underscore and one to nine digits, which fit even a 32-bit unsigned long. A
    // leading zero is refused, so each number has one spelling.
    if (rest.size() < 2 || rest[0] != '_' || rest[1] == '0' || rest.size() > 10) return false;
    if (!std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // Refuses "_1", since the bare stamp already stands for run 1.
    return dated_run_number(name) >= 2;
}

std::optional<std::tm> run_start(std::string_view name) {
    if (!is_dated_run_name(name)) return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t length) {
        int n = 0;
        std::from_chars(name.data() + at, name.data() + at + length, n);
        return n;
    };
    std::tm start{};
    start.tm_year = number(0, 4) - 1900;
    start.tm_mon = number(5, 2) - 1;
    start.tm_mday = number(8, 2);
    start.tm_hour = number(11, 2);
    start.tm_min = number(13, 2);
    start.tm_sec = number(15, 2);
    // Lets mktime work out whether summer time was in force.
    start.tm_isdst = -1;
    if (start.tm_mon > 11 || start.tm_mday < 1 || start.tm_mday > 31 || start.tm_hour > 23 ||
        start.tm_min > 59 || start.tm_sec > 60)
        return std::nullopt;
    return start;
}

std::optional<std::string> run_start_label(std::string_view name) {
    const auto start = run_start(name);
    if (!start) return std::nullopt;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", start->tm_year + 1900,
                  start->tm_mon + 1, start->tm_mday, start->tm_hour, start->tm_min, start->tm_sec);
    return text;
}

// The stamp is taken as local time; a start later than now gives a negative age.
std::optional<double> run_age_hours(std::string_view name, std::time_t now) {
    auto start = run_start(name);
    if (!start) return std::nullopt;
    const std::time_t started = std::mktime(&*start);
    if (started == static_cast<std::time_t>(-1)) return std::nullopt;
    return std::difftime(now, started) / 3600.0;
}

// Stamps have a fixed width with the largest unit first, so text order is time order. Suffixes are
// compared as numbers: "_10" comes after "_9", which text order would reverse.
bool started_before(std::string_view a, std::string_view b) {
    const std::string_view stamp_a = a.substr(0, stamp_form.size());
    const std::string_view stamp_b = b.substr(0, stamp_form.size());
    if (stamp_a != stamp_b) return stamp_a < stamp_b;
    return dated_run_number(a) < dated_run_number(b);
}

std::vector<fs::path> dated_run_folders(const fs::path& terminal_folder) {
    std::vector<std::pair<std::string, fs::path>> named;
    std::error_code ec;
    // A folder that cannot be opened sets ec at once and gives an empty list, not an exception.
    for (fs::directory_iterator it(terminal_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = utf8_text(it->path().filename());
        if (is_dated_run_name(name) && is_plain_folder(it->path()))
            named.emplace_back(std::move(name), it->path());
    }
    std::sort(named.begin(), named.end(),
              [](const auto& a, const auto& b) { return started_before(a.first, b.first); });
    std::vector<fs::path> folders;
    folders.reserve(named.size());
    for (auto& [name, folder] : named) folders.push_back(std::move(folder));
    return folders;
}

std::vector<DatedRun> dated_runs(const fs::path& terminal_folder) {
    std::vector<DatedRun> runs;
    for (fs::path& folder : dated_run_folders(terminal_folder)) {
        const bool complete = completed_run(folder).has_value();
        // Asked only of runs without a completion record, so a complete run is never marked in
        // progress.
        const bool in_progress = !complete && run_in_progress(folder);
        runs.push_back({std::move(folder), complete, in_progress});
    }
    return runs;
}

std::optional<EarlierComplete> newest_complete_run(const fs::path& terminal_folder,
                                                   const fs::path& current) {
    const std::vector<DatedRun> runs = dated_runs(terminal_folder);
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        // Compared by folder name, so current may be spelled with another path.
        if (it->folder.filename() == current.filename()) continue;
        if (auto record = completed_run(it->folder))
            return EarlierComplete{it->folder, std::move(*record)};
    }
    return std::nullopt;
}

// Removes complete runs beyond the newest `keep`, and unfinished ones older than the oldest run
// kept. With keep 3 and complete A, B, D, unfinished C and current E, in that order, E, D and B
// are kept: A goes, but C stays because it is newer than B. A run in progress is passed over.
std::vector<fs::path> prune_runs(const fs::path& terminal_folder, unsigned keep,
                                 const fs::path& current) {
    const std::vector<DatedRun> runs = dated_runs(terminal_folder);
    const auto is_current = [&](const DatedRun& r) {
        return r.folder.filename() == current.filename();
    };
    // The runs kept: current, then the newest complete ones up to keep.
    std::vector<const DatedRun*> kept;
    // Current is kept whatever its state and counts towards keep, even when keep is 0.
    for (const DatedRun& r : runs)
        if (is_current(r)) kept.push_back(&r);
    for (auto it = runs.rbegin(); it != runs.rend() && kept.size() < keep; ++it)
        if (it->complete && !is_current(*it)) kept.push_back(&*it);
    // Stays empty when nothing is kept; then no unfinished run counts as older.
    std::string oldest_kept;
    for (const DatedRun* r : kept) {
        const std::string name = utf8_text(r->folder.filename());
        if (oldest_kept.empty() || started_before(name, oldest_kept)) oldest_kept = name;
    }

    std::vector<fs::path> removed;
    for (const DatedRun& r : runs) {
        if (r.in_progress || std::find(kept.begin(), kept.end(), &r) != kept.end()) continue;
        const bool beyond = r.complete;
        const bool older =
            !oldest_kept.empty() && started_before(utf8_text(r.folder.filename()), oldest_kept);
        if (!beyond && !older) continue;
        // A failure throws here and ends the pruning, with the earlier runs already gone.
        remove_run(r.folder);
        removed.push_back(r.folder);
    }
    return removed;
}

}  // namespace brinmoor::history
