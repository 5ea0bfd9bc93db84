#include "core/files/unnamed_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/files/native_file.h"

namespace brinmoor {
namespace fs = std::filesystem;

namespace {

// Closes the descriptor however the write ends.
struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

void write_all(int fd, std::string_view bytes, const fs::path& target) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw file_error("cannot write", target, errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

bool replace_through_unnamed_file(
    const fs::path& target, std::string_view bytes, bool flush_new,
    const std::function<fs::path(const fs::path&)>& temporary_beside) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // No such file system, or a folder that refuses: the portable way tells why.
    if (fd < 0) return false;
    const Descriptor file{fd};
    write_all(fd, bytes, target);
    if (flush_new && ::fdatasync(fd) != 0) throw file_error("cannot flush", target, errno);

    // linkat(AT_EMPTY_PATH) takes a privilege; the descriptor's entry under
    // /proc names the same file without one.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (const int error = errno; error != EEXIST) {
        if (error == ENOENT && ::access("/proc/self/fd", F_OK) != 0) return false;
        // Naming the whole file is the step the portable way's rename takes.
        throw file_error("cannot replace", target, error);
    }
    // An earlier file is replaced only once the new one is on the disk.
    if (!flush_new && ::fdatasync(fd) != 0) throw file_error("cannot flush", target, errno);
    const fs::path temp = temporary_beside(target);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0)
        throw file_error("cannot create", target, errno);
    try {
        rename_over(temp, target);
    } catch (const FileError&) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
    return true;
}

}  // namespace brinmoor
