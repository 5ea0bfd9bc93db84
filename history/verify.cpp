#include "history/verify.h"

#include <algorithm>
#include <exception>
#include <map>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/files/native_file.h"
#include "core/files/quoted_path.h"
#include "core/files/utf8_path.h"
#include "core/text/sha256.h"
#include "history/manifest.h"
#include "history/plain_folder.h"
#include "history/run_file.h"
#include "history/run_history.h"
#include "history/run_lock.h"
#include "history/run_marker.h"

namespace brinmoor::history {

namespace fs = std::filesystem;

namespace {

// Runs hold their files and faces/; deeper folders are looked into this far.
constexpr int folder_depth = 8;
constexpr std::size_t piece_bytes = 1 << 20;

struct IdentityHash {
    std::size_t operator()(const FileIdentity& id) const noexcept {
        return std::hash<std::uint64_t>()(id.index * 0x9E3779B97F4A7C15ull ^ id.volume);
    }
};
using BySize = std::unordered_map<FileIdentity, std::uint64_t, IdentityHash>;

struct PlannedFile {
    std::string name;  // as the manifest has it
    fs::path path;
    FileIdentity identity;
    Sha256Digest expected;
};

struct PlannedRun {
    std::size_t terminal = 0;
    RunVerification result;
    std::vector<PlannedFile> files;
};

// A file's digest, or why it could not be read.
struct Reading {
    std::optional<Sha256Digest> digest;
    std::string failure;
};

// Reads each file once by its identity and keeps its digest for every other
// name of the same file.
class Reader {
public:
    explicit Reader(const VerifyEvents& events) : events_(events), piece_(piece_bytes) {}

    const Reading& read(const PlannedFile& file) {
        if (const auto it = done_.find(file.identity); it != done_.end()) return it->second;
        std::error_code ec;
        RunFile opened(file.path, ec);
        if (ec) return done_[file.identity] = {std::nullopt, failure_text(ec)};
        // Replaced since it was planned: what was opened is what is read.
        if (opened.identity() != file.identity)
            if (const auto it = done_.find(opened.identity()); it != done_.end()) return it->second;
        Sha256 digest;
        for (;;) {
            const std::size_t n = opened.read(piece_.data(), piece_.size(), ec);
            if (ec) return done_[opened.identity()] = {std::nullopt, failure_text(ec)};
            if (n == 0) break;
            digest.update(std::string_view(piece_.data(), n));
            bytes_read_ += n;
            if (events_.progress) events_.progress(bytes_read_);
        }
        return done_[opened.identity()] = {digest.finish(), {}};
    }

    std::uint64_t bytes_read() const { return bytes_read_; }

private:
    static std::string failure_text(const std::error_code& ec) {
        return ec == std::errc::invalid_argument ? "not a plain file" : system_error_text(ec);
    }

    const VerifyEvents& events_;
    std::vector<char> piece_;
    std::unordered_map<FileIdentity, Reading, IdentityHash> done_;
    std::uint64_t bytes_read_ = 0;
};

// Each folder on a manifest path's way: a plain folder, missing, or something
// never entered.
enum class Way { Plain, Missing, Refused };

// What a run's check will read: its manifest's files, each with its identity
// and, in `sizes`, its size; and what is found wrong before anything is read.
class RunPlanner {
public:
    RunPlanner(const fs::path& run, BySize& sizes) : run_(run), sizes_(sizes) {}

    void plan(PlannedRun& planned) {
        RunVerification& result = planned.result;
        std::error_code ec;
        const FileFacts manifest = file_facts(run_ / manifest_name, ec);
        if (ec) {
            result.fault = RunFault::ManifestUnreadable;
            result.fault_detail = quoted_path(run_ / manifest_name) + ": " + system_error_text(ec);
            return;
        }
        if (manifest.kind == FileFacts::Kind::Missing) {
            result.unverifiable = true;
            return;
        }
        if (manifest.kind == FileFacts::Kind::Other) {
            result.fault = RunFault::ManifestIsLink;
            return;
        }
        std::optional<std::vector<ManifestEntry>> entries;
        try {
            entries = read_manifest(run_);
        } catch (const std::exception& e) {
            result.fault = RunFault::ManifestUnreadable;
            result.fault_detail = e.what();
            return;
        }
        if (!entries) {
            result.unverifiable = true;
            return;
        }
        result.files = entries->size();
        std::unordered_set<std::string> listed;
        for (const ManifestEntry& entry : *entries) {
            listed.insert(entry.path);
            plan_file(entry, planned);
        }
        find_unlisted(run_, "", listed, result, 0);
        std::sort(result.unlisted.begin(), result.unlisted.end());
    }

private:
    void plan_file(const ManifestEntry& entry, PlannedRun& planned) {
        RunVerification& result = planned.result;
        for (std::size_t slash = entry.path.find('/'); slash != std::string::npos;
             slash = entry.path.find('/', slash + 1)) {
            const Way way = way_through(entry.path.substr(0, slash));
            if (way == Way::Missing) {
                result.missing.push_back(entry.path);
                return;
            }
            if (way == Way::Refused) {
                result.unreadable.push_back({entry.path, std::nullopt});
                return;
            }
        }
        const fs::path path = run_ / utf8_path(entry.path);
        std::error_code ec;
        const FileFacts facts = file_facts(path, ec);
        if (ec) {
            result.unreadable.push_back({entry.path, system_error_text(ec)});
        } else if (facts.kind == FileFacts::Kind::Missing) {
            result.missing.push_back(entry.path);
        } else if (facts.kind == FileFacts::Kind::Other) {
            result.unreadable.push_back({entry.path, std::nullopt});
        } else {
            planned.files.push_back({entry.path, path, facts.identity, entry.digest});
            sizes_[facts.identity] = facts.size;
        }
    }

    Way way_through(const std::string& folder) {
        const auto [it, fresh] = ways_.emplace(folder, Way::Plain);
        if (!fresh) return it->second;
        const fs::path path = run_ / utf8_path(folder);
        if (!is_plain_folder(path)) {
            std::error_code ec;
            const bool there = fs::symlink_status(path, ec).type() != fs::file_type::not_found;
            it->second = there && !ec ? Way::Refused : Way::Missing;
        }
        return it->second;
    }

    // Files and links under folder that the manifest does not list; plain
    // folders are looked into, links never followed.
    void find_unlisted(const fs::path& folder, const std::string& prefix,
                       const std::unordered_set<std::string>& listed, RunVerification& result,
                       int depth) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = prefix + utf8_text(it->path().filename());
            // The lock file of a run killed after its mark is no part of it.
            if (prefix.empty() &&
                (name == manifest_name || name == run_marker_name || name == run_lock_name))
                continue;
            // The entry's own type as the folder listing gives it: no call per
            // file; a folder is made sure of, as a junction may pass for one.
            const bool folder =
                !it->is_symlink(ec) && !ec && it->is_directory(ec) && is_plain_folder(it->path());
            if (ec) break;
            if (folder && depth < folder_depth) {
                find_unlisted(it->path(), name + "/", listed, result, depth + 1);
                continue;
            }
            if (!listed.contains(name)) result.unlisted.push_back(name);
        }
        if (ec)
            result.unreadable.push_back({prefix.empty() ? "." : prefix.substr(0, prefix.size() - 1),
                                         system_error_text(ec)});
    }

    fs::path run_;
    BySize& sizes_;
    std::map<std::string, Way> ways_;
};

// The complete runs of a terminal folder and the links that have a run's
// name, oldest first; the terminal's newest complete run, or why its folder
// could not be listed, noted in `terminal`.
std::vector<RunVerification> runs_to_verify(TerminalVerification& terminal) {
    std::vector<RunVerification> runs;
    std::error_code ec;
    for (fs::directory_iterator it(terminal.folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& folder = it->path();
        if (!is_dated_run_name(utf8_text(folder.filename()))) continue;
        RunVerification run;
        run.folder = folder;
        if (is_plain_folder(folder)) {
            // Read while it is written, a run in progress would show as damaged.
            if (!completed_run(folder) && !(run.in_progress = run_in_progress(folder))) continue;
        } else if (is_neither_folder_nor_file(folder)) {
            run.fault = RunFault::FolderIsLink;
        } else {
            continue;
        }
        runs.push_back(std::move(run));
    }
    if (ec) terminal.unreadable = system_error_text(ec);
    std::sort(runs.begin(), runs.end(), [](const RunVerification& a, const RunVerification& b) {
        return started_before(utf8_text(a.folder.filename()), utf8_text(b.folder.filename()));
    });
    for (auto r = runs.rbegin(); r != runs.rend(); ++r)
        if (r->fault != RunFault::FolderIsLink && !r->in_progress) {
            terminal.newest_complete = utf8_text(r->folder.filename());
            break;
        }
    return runs;
}

}  // namespace

Verification verify_terminals(const std::vector<fs::path>& terminal_folders,
                              const VerifyEvents& events) {
    Verification verification;
    std::vector<PlannedRun> planned;
    BySize sizes;
    for (std::size_t t = 0; t < terminal_folders.size(); ++t) {
        TerminalVerification terminal;
        terminal.folder = terminal_folders[t];
        std::error_code ec;
        terminal.found = fs::is_directory(terminal.folder, ec);
        if (terminal.found)
            for (RunVerification& run : runs_to_verify(terminal)) {
                PlannedRun p;
                p.terminal = t;
                p.result = std::move(run);
                if (p.result.fault == RunFault::None && !p.result.in_progress) {
                    RunPlanner(p.result.folder, sizes).plan(p);
                }
                planned.push_back(std::move(p));
            }
        verification.terminals.push_back(std::move(terminal));
    }
    if (events.planned) {
        std::uint64_t total = 0;
        for (const auto& [identity, size] : sizes) total += size;
        events.planned(total, planned.size());
    }

    Reader reader(events);
    for (PlannedRun& p : planned) {
        RunVerification& result = p.result;
        for (const PlannedFile& file : p.files) {
            const Reading& reading = reader.read(file);
            if (!reading.digest)
                result.unreadable.push_back({file.name, reading.failure});
            else if (*reading.digest != file.expected)
                result.changed.push_back(file.name);
        }
        std::sort(result.missing.begin(), result.missing.end());
        std::sort(result.changed.begin(), result.changed.end());
        std::sort(result.unreadable.begin(), result.unreadable.end(),
                  [](const UnreadFile& a, const UnreadFile& b) { return a.path < b.path; });
        TerminalVerification& terminal = verification.terminals[p.terminal];
        terminal.runs.push_back(std::move(result));
        if (events.run_verified) events.run_verified(terminal, terminal.runs.back());
    }
    verification.bytes_read = reader.bytes_read();
    return verification;
}

}  // namespace brinmoor::history
