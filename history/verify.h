#pragma once
// Checking the backups of terminals against their manifests, without changing
// anything: each complete dated run's files are read and their SHA-256 digests
// compared with the run's SHA256SUMS. A file that several runs share through
// hard links is read once, so a month of mostly unchanged nights costs little
// more than one night's bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brinmoor::history {

// What stopped a whole run from being checked.
enum class RunFault {
    None,
    FolderIsLink,        // a link (or junction) with a run's name: never followed
    ManifestIsLink,      // SHA256SUMS is a link or not a plain file: never followed
    ManifestUnreadable,  // it does not read back, or a line is malformed or leads outside the run
};

// A file of a run that was not read, and why.
struct UnreadFile {
    std::string path;
    // The system's words; none for a link or anything else that is not a
    // plain file, which is never followed.
    std::optional<std::string> reason;
};

// What verification found in one run. Paths are relative to the run's folder,
// '/'-separated, UTF-8, as the manifest names them, each list in byte order.
struct RunVerification {
    std::filesystem::path folder;
    // The run has no SHA256SUMS (made before manifests): nothing to check.
    bool unverifiable = false;
    // Not complete and its lock held: a run going on now, not read.
    bool in_progress = false;
    RunFault fault = RunFault::None;
    std::string fault_detail;  // for ManifestUnreadable: what failed, with the file and line
    std::size_t files = 0;     // in the manifest
    std::vector<std::string> missing;
    std::vector<std::string> changed;   // digest differs
    std::vector<std::string> unlisted;  // in the folder, not in the manifest
    std::vector<UnreadFile> unreadable;

    bool damaged() const {
        return fault != RunFault::None || !missing.empty() || !changed.empty() ||
               !unlisted.empty() || !unreadable.empty();
    }
};

struct TerminalVerification {
    std::filesystem::path folder;
    bool found = false;  // the folder exists
    // The system's words when the folder could not be listed (whole or in
    // part): its runs may not all have been checked.
    std::optional<std::string> unreadable;
    // Its complete runs, those in progress and the links that have a run's
    // name, oldest first.
    std::vector<RunVerification> runs;
    // The folder name of its newest complete run.
    std::optional<std::string> newest_complete;
};

// Told on the verifying thread as the work goes on; any may be empty.
struct VerifyEvents {
    // Once the runs are known: the bytes that will be read (each file once)
    // and the number of runs.
    std::function<void(std::uint64_t total, std::size_t runs)> planned;
    // After each piece read: the bytes read so far.
    std::function<void(std::uint64_t read)> progress;
    std::function<void(const TerminalVerification&, const RunVerification&)> run_verified;
};

struct Verification {
    std::vector<TerminalVerification> terminals;
    std::uint64_t bytes_read = 0;
};

// Verifies every complete run of each terminal folder; a run in progress is
// reported as such and not read. Never writes, never
// follows a link inside a run, and never throws for what it finds: each fault
// is reported in its run.
Verification verify_terminals(const std::vector<std::filesystem::path>& terminal_folders,
                              const VerifyEvents& events = {});

}  // namespace brinmoor::history
