#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "history/picture_link.h"

namespace brinmoor::history {

namespace {

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

FileStamp stamp_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Whether the open file holds exactly bytes; reads it in pieces so that a
// difference early on costs little.
bool holds_bytes(int fd, std::string_view bytes) {
    char piece[65536];
    while (!bytes.empty()) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || static_cast<std::size_t>(n) > bytes.size()) return false;
        if (std::memcmp(piece, bytes.data(), static_cast<std::size_t>(n)) != 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // A file that grew since its size was read is not the same either.
    ssize_t more;
    while ((more = ::read(fd, piece, 1)) < 0 && errno == EINTR) {
    }
    return more == 0;
}

}  // namespace

LinkAttempt link_if_unchanged(const std::filesystem::path& earlier,
                              const std::filesystem::path& target, std::string_view bytes,
                              const Sha256Digest& digest,
                              const RecordedPicture* recorded, bool read_back) noexcept {
    LinkAttempt attempt;
    // O_NOFOLLOW: a symbolic link planted in the earlier run is never followed.
    const Descriptor file{::open(earlier.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd < 0) return attempt;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return attempt;
    const FileStamp stamp = stamp_of(st);
    const bool trusted = recorded != nullptr && recorded->stamp == stamp && !read_back;
    const bool same = trusted ? recorded->digest == digest && stamp.size == bytes.size()
                              : stamp.size == bytes.size() && holds_bytes(file.fd, bytes);
    if (!same) {
        const bool as_recorded = recorded != nullptr && recorded->digest == digest;
        attempt.earlier = as_recorded ? EarlierPicture::Damaged : EarlierPicture::Different;
        return attempt;
    }
    attempt.earlier = EarlierPicture::Same;
    // The descriptor's entry under /proc names the file that was compared, so
    // the link goes to those bytes even if the name changed meanwhile.
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
    attempt.linked =
        ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
    return attempt;
}

void read_ahead(const std::filesystem::path& file) noexcept {
    const Descriptor fd{::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (fd.fd >= 0) ::posix_fadvise(fd.fd, 0, 0, POSIX_FADV_WILLNEED);
}

std::optional<FileStamp> plain_file_stamp(const std::filesystem::path& file) noexcept {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return stamp_of(st);
}

}  // namespace brinmoor::history
