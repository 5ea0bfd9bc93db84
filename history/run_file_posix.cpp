/*
 * Looks at and reads run files through POSIX calls without following a link in the path's last
 * part. file_facts asks by name with lstat, while RunFile opens first and then checks the open
 * descriptor, so what was checked is what gets read. Both take the identity from the same stat
 * fields, so their results can be compared.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "history/run_file.h"

namespace brinmoor::history {

namespace {

FileIdentity identity_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

FileFacts file_facts(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    FileFacts facts;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // A missing name, or a path that runs through something that is no folder, is an answer
        // (Missing) and leaves ec clear.
        if (errno != ENOENT && errno != ENOTDIR) ec = last_error();
        return facts;
    }
    if (!S_ISREG(st.st_mode)) {
        facts.kind = FileFacts::Kind::Other;
        return facts;
    }
    facts.kind = FileFacts::Kind::Plain;
    facts.identity = identity_of(st);
    facts.size = static_cast<std::uint64_t>(st.st_size);
    return facts;
}

RunFile::RunFile(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    // O_NOFOLLOW refuses a link; O_NONBLOCK keeps a pipe from holding the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ec = last_error();
        return;
    }
    // Stored before the checks below: a constructor that returns with ec set still leaves an
    // object whose destructor closes the descriptor.
    handle_ = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ec = last_error();
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return;
    }
    identity_ = identity_of(st);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

RunFile::~RunFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::size_t RunFile::read(char* buffer, std::size_t size, std::error_code& ec) {
    ec.clear();
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        // A signal that interrupts the read before any byte arrived only means trying again.
        if (errno != EINTR) {
            ec = last_error();
            return 0;
        }
    }
}

}  // namespace brinmoor::history
