/*
 * Compares a picture with an earlier run's file through one open handle and, when they match,
 * makes a hard link to that file. link_if_unchanged takes the stamp from the handle, lets a
 * recorded digest stand for the bytes or has holds_bytes read them, and links while the handle is
 * still open. plain_file_stamp uses the same stamp_of, so that its stamps can be compared with
 * those taken here.
 */
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "history/picture_link.h"

namespace brinmoor::history {

namespace {

// Closes its handle on every way out. CreateFileW reports failure as INVALID_HANDLE_VALUE, not
// null, hence the test.
struct Handle {
    HANDLE h;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// A reparse point is opened as itself, never followed.
HANDLE open_plain(const std::filesystem::path& file, DWORD share) {
    return CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

std::optional<FileStamp> stamp_of(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return std::nullopt;
    const auto join = [](DWORD high, DWORD low) {
        // Widened before the shift, as a 32-bit value cannot be shifted by 32: high 1 and low 5
        // give 4294967301.
        return (static_cast<std::uint64_t>(high) << 32) | low;
    };
    return FileStamp{join(info.nFileSizeHigh, info.nFileSizeLow),
                     static_cast<std::int64_t>(join(info.ftLastWriteTime.dwHighDateTime,
                                                    info.ftLastWriteTime.dwLowDateTime))};
}

bool holds_bytes(HANDLE file, std::string_view bytes) {
    char piece[65536];
    while (!bytes.empty()) {
        DWORD n = 0;
        // The smaller size is chosen as size_t and only then narrowed, so a length beyond 32 bits
        // cannot wrap.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof piece, bytes.size()));
        if (!ReadFile(file, piece, want, &n, nullptr) || n == 0) return false;
        if (std::memcmp(piece, bytes.data(), n) != 0) return false;
        bytes.remove_prefix(n);
    }
    DWORD more = 0;
    char extra;
    // Only a read that succeeds with no byte proves that the file ends where bytes does.
    return ReadFile(file, &extra, 1, &more, nullptr) && more == 0;
}

}  // namespace

LinkAttempt link_if_unchanged(const std::filesystem::path& earlier,
                              const std::filesystem::path& target, std::string_view bytes,
                              const Sha256Digest& digest,
                              const RecordedPicture* recorded, bool read_back) noexcept {
    LinkAttempt attempt;
    // Shared for reading only while it is open, so nobody changes the bytes
    // between the comparison and the link.
    const Handle file{open_plain(earlier, FILE_SHARE_READ)};
    if (file.h == INVALID_HANDLE_VALUE) return attempt;
    const std::optional<FileStamp> stamp = stamp_of(file.h);
    if (!stamp) return attempt;
    const bool trusted = recorded != nullptr && recorded->stamp == *stamp && !read_back;
    const bool same = trusted ? recorded->digest == digest && stamp->size == bytes.size()
                              : stamp->size == bytes.size() && holds_bytes(file.h, bytes);
    if (!same) {
        const bool as_recorded = recorded != nullptr && recorded->digest == digest;
        attempt.earlier = as_recorded ? EarlierPicture::Damaged : EarlierPicture::Different;
        return attempt;
    }
    attempt.earlier = EarlierPicture::Same;
    // The link is made by name. The open handle shares no deleting, so earlier cannot be renamed
    // or replaced before this call.
    attempt.linked = CreateHardLinkW(target.c_str(), earlier.c_str(), nullptr) != 0;
    return attempt;
}

void read_ahead(const std::filesystem::path&) noexcept {}

std::optional<FileStamp> plain_file_stamp(const std::filesystem::path& file) noexcept {
    // Shares everything, so that a file another program has open for writing can still be looked
    // at.
    const Handle handle{open_plain(file, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)};
    if (handle.h == INVALID_HANDLE_VALUE) return std::nullopt;
    return stamp_of(handle.h);
}

}  // namespace brinmoor::history
