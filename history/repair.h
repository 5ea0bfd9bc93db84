#pragma once
// Healing a terminal's dated runs from their own sound copies: a file of a
// complete run that no longer matches its SHA256SUMS line (missing, or other
// bytes) is put back from a file of the same terminal's complete runs whose
// bytes have that digest, hashed before use. The sound file is linked (or
// copied where links are refused) under a temporary name beside the damaged
// one and renamed over it, so a name holds the old bytes or the sound ones,
// never a cut file. Manifests and marks are never written; nothing is sent to
// a terminal.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brinmoor::history {

// A file healed: its name, relative to the run, '/'-separated, UTF-8, as the
// manifest names it; the run whose file gave the sound bytes.
struct HealedFile {
    std::string path;
    std::string source_run;  // folder name
    bool linked = false;     // a hard link to that file; otherwise a copy of it
};

// Why a file was left as it was.
enum class LeftReason {
    NoSoundCopy,    // no complete run of the terminal holds its listed bytes
    NotPlainFile,   // it, or a folder on its way, is a link or not a plain file: never followed
    Unreadable,     // it could not be read (detail: the system's words)
    SourceChanged,  // every sound copy changed while it was being put in place
    NotReplaced,    // the sound copy could not be put in its place (detail: why)
};

struct LeftFile {
    std::string path;
    LeftReason reason = LeftReason::NoSoundCopy;
    std::string detail;
};

// What repair did with one dated run. Each list is in the manifest's path order.
struct RunRepair {
    enum class State {
        Checked,             // complete, its manifest read: its files checked (and healed)
        Incomplete,          // no mark of completion: left alone
        Unverifiable,        // no SHA256SUMS (made before manifests): nothing to heal
        FolderIsLink,        // a link with a run's name: never followed
        ManifestUnreadable,  // SHA256SUMS does not read back or a line is refused: left alone
    };
    std::filesystem::path folder;
    State state = State::Checked;
    std::string fault_detail;  // for ManifestUnreadable: what failed, with the file and line
    std::size_t files = 0;     // in the manifest
    std::vector<HealedFile> healed;
    std::vector<LeftFile> left;

    // Whether the run is sound now as far as its manifest tells (an
    // incomplete or unverifiable run counts as sound, as --verify counts it).
    bool sound() const {
        return left.empty() && state != State::FolderIsLink && state != State::ManifestUnreadable;
    }
};

struct TerminalRepair {
    std::filesystem::path folder;
    bool found = false;  // the folder exists
    // The folder name of a run of the terminal in progress: then none of its
    // runs is touched nor listed.
    std::optional<std::string> running;
    // The system's words when the folder could not be listed: then nothing
    // of it is touched.
    std::optional<std::string> unreadable;
    std::vector<RunRepair> runs;  // oldest first
};

// Told on the repairing thread; may be empty.
struct RepairEvents {
    // Once a sound file has been hashed, just before it is put in place of
    // the damaged file `target`: what another program may do meanwhile.
    std::function<void(const std::filesystem::path& source, const std::filesystem::path& target)>
        placing;
};

// Heals the complete runs of each terminal folder from the sound copies in
// that terminal's complete runs. Never reads or writes through a link, never
// names a file whose bytes were not hashed to the listed digest, leaves a run
// whose manifest does not read back as it is, and a terminal with a run in
// progress wholly alone. Never throws for what it finds: each fault is
// reported in its run.
std::vector<TerminalRepair> repair_terminals(
    const std::vector<std::filesystem::path>& terminal_folders, const RepairEvents& events = {});

}  // namespace brinmoor::history
