#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "core/files/native_file.h"
#include "core/files/quoted_path.h"
#include "history/run_lock.h"

namespace brinmoor::history {

namespace {

// flock, not fcntl's record locks: a lock of the open file itself, never let
// go by another descriptor of the same file closing.
int lock_now(int fd, int kind) {
    int result;
    while ((result = ::flock(fd, kind | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return result;
}

}  // namespace

std::optional<RunLock> RunLock::take(const std::filesystem::path& run) {
    const std::filesystem::path file = run / run_lock_name;
    // O_NOFOLLOW: a link planted under the lock's name is never followed.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("実行フォルダ " + quoted_path(run) + " をロックできません: " +
                                 system_error_text({errno, std::generic_category()}));
    if (lock_now(fd, LOCK_EX) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return std::nullopt;
        throw std::runtime_error("実行フォルダ " + quoted_path(run) + " をロックできません: " +
                                 system_error_text({error, std::generic_category()}));
    }
    return RunLock(file, fd);
}

RunLock::RunLock(RunLock&& other) noexcept
    : file_(std::move(other.file_)), handle_(other.handle_) {
    other.handle_ = -1;
}

void RunLock::release() noexcept {
    if (handle_ < 0) return;
    // Removed while still held, so no run ever sees the file unlocked while
    // this one runs.
    ::unlink(file_.c_str());
    ::close(static_cast<int>(handle_));
    handle_ = -1;
}

RunLock::~RunLock() { release(); }

bool run_in_progress(const std::filesystem::path& run) {
    const std::filesystem::path file = run / run_lock_name;
    // O_NONBLOCK: a pipe planted there is refused, not waited on.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = lock_now(fd, LOCK_SH) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

}  // namespace brinmoor::history
