#include "history/repair.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "core/files/native_file.h"
#include "core/files/utf8_path.h"
#include "core/text/sha256.h"
#include "history/manifest.h"
#include "history/plain_folder.h"
#include "history/run_file.h"
#include "history/run_flush.h"
#include "history/run_history.h"
#include "history/run_lock.h"
#include "history/run_marker.h"

namespace brinmoor::history {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t piece_bytes = 1 << 20;
// Temporary names tried in a folder before giving up: left-overs of a
// repair that was killed take the first ones.
constexpr int temporary_names = 16;

// A plain file read whole, never through a link.
struct Hashed {
    std::optional<Sha256Digest> digest;
    FileIdentity identity;
    std::uint64_t size = 0;
    bool not_plain = false;  // a link or anything else that is not a plain file
    std::string failure;     // the system's words when it could not be read
};

// Reads the file at path and hashes its bytes; each piece read goes to
// `copy` too when one is given.
Hashed hash_file(const fs::path& path, NewFile* copy = nullptr) {
    Hashed hashed;
    std::error_code ec;
    RunFile file(path, ec);
    if (ec) {
        hashed.not_plain =
            ec == std::errc::invalid_argument || ec == std::errc::too_many_symbolic_link_levels;
        hashed.failure = system_error_text(ec);
        return hashed;
    }
    hashed.identity = file.identity();
    Sha256 digest;
    std::vector<char> piece(piece_bytes);
    for (;;) {
        const std::size_t n = file.read(piece.data(), piece.size(), ec);
        if (ec) {
            hashed.failure = system_error_text(ec);
            return hashed;
        }
        if (n == 0) break;
        const std::string_view bytes(piece.data(), n);
        digest.update(bytes);
        if (copy) copy->write(bytes);
        hashed.size += n;
    }
    hashed.digest = digest.finish();
    return hashed;
}

struct IdentityHash {
    std::size_t operator()(const FileIdentity& id) const noexcept {
        return std::hash<std::uint64_t>()(id.index * 0x9E3779B97F4A7C15ull ^ id.volume);
    }
};

// A file of a complete run found to hold its listed bytes.
struct SoundFile {
    fs::path path;
    std::string run;  // folder name
    FileIdentity identity;
    std::uint64_t size = 0;
};

struct DamagedFile {
    std::size_t run = 0;  // in the terminal's runs
    std::string name;     // as the manifest has it
    Sha256Digest expected;
};

// A run's folders on a manifest path's way: each a plain folder, or missing
// (to be made when the file is healed), never a link.
enum class Way { Plain, Missing, Refused };

Way way_to(const fs::path& run, const std::string& name) {
    Way way = Way::Plain;
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
        const fs::path folder = run / utf8_path(name.substr(0, slash));
        if (way == Way::Missing || is_plain_folder(folder)) continue;
        std::error_code ec;
        if (file_facts(folder, ec).kind != FileFacts::Kind::Missing || ec) return Way::Refused;
        way = Way::Missing;
    }
    return way;
}

// Makes the missing folders on a manifest path's way, each checked to be a
// plain folder. Returns false when one could not be made so.
bool make_way(const fs::path& run, const std::string& name) {
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
        const fs::path folder = run / utf8_path(name.substr(0, slash));
        std::error_code ec;
        fs::create_directory(folder, ec);
        if (ec || !is_plain_folder(folder)) return false;
    }
    return true;
}

// The outcome of one attempt to put a sound file in a damaged file's place.
struct Attempt {
    bool done = false;
    bool linked = false;
    bool source_changed = false;
    std::string failure;  // why it could not be put in place
};

// The sound file, linked or copied under a temporary name beside target,
// proven to hold the expected bytes and then renamed over target.
Attempt put_in_place(const SoundFile& source, const fs::path& target,
                     const Sha256Digest& expected) {
    Attempt attempt;
    const fs::path folder = target.parent_path();
    for (int n = 0; n < temporary_names; ++n) {
        const fs::path temporary = folder / utf8_path(".repair-" + std::to_string(n) + ".tmp");
        std::error_code ec;
        if (file_facts(temporary, ec).kind != FileFacts::Kind::Missing || ec) continue;
        // A link names the very file that was hashed only if it still is
        // that file: its identity and size are checked, then its bytes read
        // again, as another program may have changed them since.
        fs::create_hard_link(source.path, temporary, ec);
        if (ec == std::errc::file_exists) continue;
        const auto discard = [&] {
            std::error_code ignored;
            fs::remove(temporary, ignored);
        };
        Hashed put;
        if (!ec) {
            attempt.linked = true;
            std::error_code facts_ec;
            const FileFacts facts = file_facts(temporary, facts_ec);
            if (facts_ec || facts.kind != FileFacts::Kind::Plain ||
                facts.identity != source.identity || facts.size != source.size) {
                discard();
                attempt.source_changed = true;
                return attempt;
            }
            put = hash_file(temporary);
        } else {
            // Links refused (another volume, a file system without them, a
            // file at its limit): the bytes copied as they are hashed, and
            // named only if they are the listed ones.
            attempt.linked = false;
            std::optional<NewFile> copy;
            try {
                copy.emplace(temporary, target);
            } catch (const FileError& e) {
                attempt.failure = e.what();
                return attempt;
            }
            try {
                put = hash_file(source.path, &*copy);
                copy->flush_to_disk();
                copy->close();
            } catch (const FileError& e) {
                copy.reset();
                discard();
                attempt.failure = e.what();
                return attempt;
            }
            copy.reset();
            if (put.identity != source.identity) put.digest.reset();
        }
        if (put.digest != expected) {
            discard();
            attempt.source_changed = true;
            return attempt;
        }
        try {
            rename_over(temporary, target);
        } catch (const FileError& e) {
            discard();
            attempt.failure = e.what();
            return attempt;
        }
        attempt.done = true;
        return attempt;
    }
    attempt.failure = "no temporary name free in " + utf8_text(folder);
    return attempt;
}

class TerminalRepairer {
public:
    TerminalRepairer(TerminalRepair& terminal, const RepairEvents& events)
        : terminal_(terminal), events_(events) {}

    void repair() {
        if (!list_runs()) return;
        for (std::size_t r = 0; r < terminal_.runs.size(); ++r)
            if (terminal_.runs[r].state == RunRepair::State::Checked) check_run(r);
        for (const DamagedFile& damaged : damaged_) heal(damaged);
        for (const fs::path& folder : touched_) {
            try {
                flush_folder(folder);
            } catch (const std::exception&) {
                // The rename stands; a power cut now at worst brings back the
                // damaged name, which the next repair heals again.
            }
        }
        for (RunRepair& run : terminal_.runs) {
            const auto by_path = [](const auto& a, const auto& b) { return a.path < b.path; };
            std::sort(run.healed.begin(), run.healed.end(), by_path);
            std::sort(run.left.begin(), run.left.end(), by_path);
        }
    }

private:
    // The terminal's dated runs, oldest first; false (and nothing listed)
    // when one is in progress or the folder cannot be listed.
    bool list_runs() {
        std::vector<RunRepair> runs;
        std::error_code ec;
        for (fs::directory_iterator it(terminal_.folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            const fs::path& folder = it->path();
            const std::string name = utf8_text(folder.filename());
            if (!is_dated_run_name(name)) continue;
            RunRepair run;
            run.folder = folder;
            if (is_plain_folder(folder)) {
                if (!completed_run(folder)) {
                    if (run_in_progress(folder)) {
                        terminal_.running = name;
                        return false;
                    }
                    run.state = RunRepair::State::Incomplete;
                }
            } else if (is_neither_folder_nor_file(folder)) {
                run.state = RunRepair::State::FolderIsLink;
            } else {
                continue;
            }
            runs.push_back(std::move(run));
        }
        if (ec) {
            terminal_.unreadable = system_error_text(ec);
            return false;
        }
        std::sort(runs.begin(), runs.end(), [](const RunRepair& a, const RunRepair& b) {
            return started_before(utf8_text(a.folder.filename()), utf8_text(b.folder.filename()));
        });
        terminal_.runs = std::move(runs);
        return true;
    }

    // Reads the run's manifest and every file it lists: the sound ones are
    // sources, the others are to be healed.
    void check_run(std::size_t r) {
        RunRepair& run = terminal_.runs[r];
        std::optional<std::vector<ManifestEntry>> entries;
        try {
            entries = read_manifest(run.folder);
        } catch (const std::exception& e) {
            run.state = RunRepair::State::ManifestUnreadable;
            run.fault_detail = e.what();
            return;
        }
        if (!entries) {
            run.state = RunRepair::State::Unverifiable;
            return;
        }
        run.files = entries->size();
        const std::string run_name = utf8_text(run.folder.filename());
        for (const ManifestEntry& entry : *entries) {
            const Way way = way_to(run.folder, entry.path);
            if (way == Way::Refused) {
                run.left.push_back({entry.path, LeftReason::NotPlainFile, {}});
                continue;
            }
            if (way == Way::Missing) {
                damaged_.push_back({r, entry.path, entry.digest});
                continue;
            }
            const fs::path path = run.folder / utf8_path(entry.path);
            std::error_code ec;
            const FileFacts facts = file_facts(path, ec);
            if (ec) {
                run.left.push_back({entry.path, LeftReason::Unreadable, system_error_text(ec)});
            } else if (facts.kind == FileFacts::Kind::Other) {
                run.left.push_back({entry.path, LeftReason::NotPlainFile, {}});
            } else if (facts.kind == FileFacts::Kind::Missing) {
                damaged_.push_back({r, entry.path, entry.digest});
            } else {
                const Hashed& hashed = hashed_of(path, facts.identity);
                if (hashed.not_plain)
                    run.left.push_back({entry.path, LeftReason::NotPlainFile, {}});
                else if (!hashed.digest)
                    run.left.push_back({entry.path, LeftReason::Unreadable, hashed.failure});
                else if (*hashed.digest != entry.digest)
                    damaged_.push_back({r, entry.path, entry.digest});
                else
                    sound_[entry.digest].push_back({path, run_name, hashed.identity, hashed.size});
            }
        }
    }

    // Each file once, by its identity, so that a picture shared through
    // links by a month of runs is read once.
    const Hashed& hashed_of(const fs::path& path, const FileIdentity& identity) {
        if (const auto it = read_.find(identity); it != read_.end()) return it->second;
        Hashed hashed = hash_file(path);
        // Replaced since it was looked at: known by what was read.
        const FileIdentity read_identity = hashed.digest ? hashed.identity : identity;
        return read_[read_identity] = std::move(hashed);
    }

    void heal(const DamagedFile& damaged) {
        RunRepair& run = terminal_.runs[damaged.run];
        const auto sources = sound_.find(damaged.expected);
        if (sources == sound_.end()) {
            run.left.push_back({damaged.name, LeftReason::NoSoundCopy, {}});
            return;
        }
        const fs::path target = run.folder / utf8_path(damaged.name);
        if (!make_way(run.folder, damaged.name)) {
            run.left.push_back({damaged.name, LeftReason::NotPlainFile, {}});
            return;
        }
        // The newest sound copy first: the one the next run links to.
        Attempt attempt;
        for (auto s = sources->second.rbegin(); s != sources->second.rend(); ++s) {
            if (events_.placing) events_.placing(s->path, target);
            attempt = put_in_place(*s, target, damaged.expected);
            if (attempt.done) {
                run.healed.push_back({damaged.name, s->run, attempt.linked});
                touched_.insert(target.parent_path());
                return;
            }
            if (!attempt.source_changed) break;
        }
        if (attempt.source_changed)
            run.left.push_back({damaged.name, LeftReason::SourceChanged, {}});
        else
            run.left.push_back({damaged.name, LeftReason::NotReplaced, attempt.failure});
    }

    TerminalRepair& terminal_;
    const RepairEvents& events_;
    std::unordered_map<FileIdentity, Hashed, IdentityHash> read_;
    std::map<Sha256Digest, std::vector<SoundFile>> sound_;
    std::vector<DamagedFile> damaged_;
    std::set<fs::path> touched_;
};

}  // namespace

std::vector<TerminalRepair> repair_terminals(const std::vector<fs::path>& terminal_folders,
                                             const RepairEvents& events) {
    std::vector<TerminalRepair> terminals;
    for (const fs::path& folder : terminal_folders) {
        TerminalRepair terminal;
        terminal.folder = folder;
        std::error_code ec;
        terminal.found = is_plain_folder(folder) || fs::is_directory(folder, ec);
        if (terminal.found) TerminalRepairer(terminal, events).repair();
        terminals.push_back(std::move(terminal));
    }
    return terminals;
}

}  // namespace brinmoor::history
