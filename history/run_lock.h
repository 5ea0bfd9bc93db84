#pragma once
// Tells a dated run in progress from one that died: the run holds a lock on a
// file in its folder for as long as it runs, and the system lets go of it
// whenever the process ends, killed or cut off by a power cut included. No
// record of the run's process is left behind to block the next night.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace brinmoor::history {

// The file in a run's folder that the run holds locked; removed as the run
// ends (on Windows by the system too, when the process is killed).
inline constexpr const char* run_lock_name = "run.lock";

// The lock of a run folder, held by this process until the object goes.
class RunLock {
public:
    // Takes the lock of `run`, making its lock file. Returns none when another
    // process holds it. Throws std::runtime_error naming the folder when the
    // lock cannot be taken for another reason (a file system without locks).
    static std::optional<RunLock> take(const std::filesystem::path& run);

    RunLock(RunLock&& other) noexcept;
    RunLock& operator=(RunLock&&) = delete;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    // Removes the lock file, then lets go of the lock; nothing once done.
    void release() noexcept;
    // Releases.
    ~RunLock();

private:
    RunLock(std::filesystem::path file, std::intptr_t handle) : file_(std::move(file)), handle_(handle) {}
    std::filesystem::path file_;
    std::intptr_t handle_ = -1;
};

// Whether another process holds the lock of the run folder. Changes nothing:
// a folder without a lock file (a run that ended, one killed on Windows, or
// made by an earlier version) is not running. A lock that cannot be probed
// (a file system without locks, a lock file that cannot be opened) counts as
// not known to be running, which is false.
bool run_in_progress(const std::filesystem::path& run);

}  // namespace brinmoor::history
