/*
 * Creates, writes, flushes and renames files through POSIX calls and turns errno into a FileError.
 * A NewFile owns one descriptor from its constructor until close() or its destructor. Its messages
 * name the target, not the path that was opened.
 */
#include "core/files/native_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/files/quoted_path.h"

namespace brinmoor {
namespace fs = std::filesystem;

FileError file_error(std::string_view what, const fs::path& named, int error_number) {
    std::string message(what);
    message += ' ';
    message += quoted_path(named);
    message += ": ";
    message += std::error_code(error_number, std::generic_category()).message();
    return FileError(message, false);
}

std::string system_error_text(const std::error_code& ec) { return ec.message(); }

NewFile::NewFile(const fs::path& path, const fs::path& named) : named_(named) {
    // O_EXCL fails on a name that exists, so an earlier file is never opened and written over
    // here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw file_error("cannot create", named_, errno);
    handle_ = fd;
}

NewFile::~NewFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void NewFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        // A signal that came before any byte was written is no failure; the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw file_error("cannot write", named_, errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void NewFile::flush_to_disk() {
    // The data and what is needed to read it back, as QSaveFile flushes on Linux.
    if (::fdatasync(static_cast<int>(handle_)) != 0)
        throw file_error("cannot flush", named_, errno);
}

void NewFile::close() {
    const int fd = static_cast<int>(handle_);
    // Cleared before the call, so that the destructor does not close the descriptor again after a
    // throw, when its number may already belong to another file.
    handle_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw file_error("cannot write", named_, errno);
}

void rename_over(const fs::path& from, const fs::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) throw file_error("cannot replace", to, errno);
}

}  // namespace brinmoor
