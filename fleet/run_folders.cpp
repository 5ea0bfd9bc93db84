#include "fleet/run_folders.h"

#include <algorithm>
#include <exception>
#include <map>
#include <system_error>
#include <utility>

#include "core/files/native_file.h"
#include "core/files/utf8_path.h"
#include "fleet/fleet_error.h"
#include "fleet/private_folder.h"
#include "core/text/shown_text.h"
#include "history/folder_name.h"
#include "history/run_history.h"

namespace brinmoor::fleet {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void cannot_make(const fs::path& folder, const std::error_code& ec) {
    throw FleetRefused("フォルダを作れません: " + shown(utf8_text(folder)) + ": " +
                       system_error_text(ec));
}

void make_folders(const fs::path& folder) {
    std::error_code ec;
    create_private_folders(folder, ec);
    if (ec) cannot_make(folder, ec);
    if (!fs::is_directory(folder, ec))
        cannot_make(folder, std::make_error_code(std::errc::not_a_directory));
}

// The N after the highest of the runs named stamp or stamp_N under any base,
// so that the new run comes after each of them in order even when an earlier
// one of them has been removed.
unsigned long next_run_number(const std::vector<fs::path>& bases, const std::string& stamp) {
    unsigned long last = 0;
    for (const fs::path& base : bases) {
        std::error_code ec;
        for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = utf8_text(it->path().filename());
            if (history::is_dated_run_name(name) && name.starts_with(stamp))
                last = std::max(last, history::dated_run_number(name));
        }
    }
    return last + 1;
}

// The first name of stamp, stamp_2, ... after those in use under any base,
// made under each. Made one by one, so a run started in the same second that
// took a name first is noticed by create_private_folder and this run moves on
// to the next name.
std::string claim_dated(const std::vector<fs::path>& bases, const std::string& stamp) {
    for (unsigned long n = next_run_number(bases, stamp);; ++n) {
        const std::string name = n == 1 ? stamp : stamp + "_" + std::to_string(n);
        std::vector<fs::path> made;
        bool taken = false;
        for (const fs::path& base : bases) {
            std::error_code ec;
            const fs::path folder = base / utf8_path(name);
            if (create_private_folder(folder, ec)) {
                made.push_back(folder);
                continue;
            }
            if (ec) cannot_make(folder, ec);
            taken = true;
            break;
        }
        if (!taken) return name;
        // Empty folders this attempt made; the next name is tried under every base.
        for (const fs::path& folder : made) {
            std::error_code ignored;
            fs::remove(folder, ignored);
        }
    }
}

// The start of the terminal's run in progress that started before `run`, if
// any: of two runs started together the earlier goes on.
std::optional<std::string> earlier_in_progress(const fs::path& run) {
    const std::string name = utf8_text(run.filename());
    for (const history::DatedRun& other : history::dated_runs(run.parent_path())) {
        const std::string other_name = utf8_text(other.folder.filename());
        if (other.in_progress && other_name != name && history::started_before(other_name, name))
            return history::run_start_label(other_name).value_or(other_name);
    }
    return std::nullopt;
}

// Locks the terminal's new run folder; notes a lock the file system refuses,
// and a run of the terminal already in progress, whose folder it leaves alone.
void lock_run(Terminal& t) {
    try {
        auto lock = history::RunLock::take(t.folder);
        if (lock) t.lock = std::make_shared<history::RunLock>(std::move(*lock));
    } catch (const std::exception& e) {
        t.lock_failure = e.what();
    }
    t.running_since = earlier_in_progress(t.folder);
    if (!t.running_since) return;
    // Its own run folder, empty but for the lock: gone again.
    t.lock.reset();
    std::error_code ignored;
    fs::remove(t.folder / history::run_lock_name, ignored);
    fs::remove(t.folder, ignored);
}

}  // namespace

std::vector<Terminal> prepare_folders(const std::vector<history::AddressEntry>& entries,
                                      const fs::path& dir, const std::optional<std::string>& dated,
                                      std::optional<unsigned> keep, bool fresh) {
    // Each folder's first entry and its terminal.
    std::map<std::string, std::pair<const history::AddressEntry*, std::size_t>> by_key;
    std::vector<Terminal> terminals;
    for (const history::AddressEntry& entry : entries) {
        const std::string name = history::portable_folder_name(entry.address);
        const auto [it, first] =
            by_key.emplace(history::folder_key(name), std::pair{&entry, terminals.size()});
        const history::AddressEntry& earlier = *it->second.first;
        if (!first && earlier.address != entry.address)
            throw FleetRefused("2 つのアドレスが同じフォルダ " + shown(name) + " になります: \"" +
                               shown(earlier.address) + "\"（" + earlier.origin + "）と \"" +
                               shown(entry.address) + "\"（" + entry.origin + "）");
        if (first) terminals.push_back({entry.address, dir / utf8_path(name)});
        std::vector<std::string>& sites = terminals[it->second.second].sites;
        if (!entry.site.empty() && std::find(sites.begin(), sites.end(), entry.site) == sites.end())
            sites.push_back(entry.site);
    }

    make_folders(dir);
    std::vector<fs::path> bases;
    for (const Terminal& t : terminals) {
        make_folders(t.folder);
        bases.push_back(t.folder);
    }
    if (dated) {
        const std::string name = claim_dated(bases, *dated);
        std::vector<fs::path> runs;
        for (Terminal& t : terminals) {
            runs.push_back(t.folder /= utf8_path(name));
            lock_run(t);
        }
        const std::vector<history::DatedPlan> plans = history::plan_dated_runs(runs, keep, fresh);
        for (std::size_t i = 0; i < terminals.size(); ++i) terminals[i].dated = plans[i];
    }
    for (const Terminal& t : terminals)
        if (!t.running_since) make_folders(t.folder / "faces");
    return terminals;
}

}  // namespace brinmoor::fleet
