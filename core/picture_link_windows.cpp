/*
 * Checks whether an earlier file already holds a picture's bytes and, if so, links the target to
 * it. The result starts as None and unlinked, and moves on only as the steps succeed: open,
 * plain-file check, size, bytes, link. The handle stays open until the function returns, past the
 * link call, so the file compared is the file linked.
 */
#include "picture_link.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace brinmoor {

namespace {

struct Handle {
    HANDLE h;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// Reads from the handle's current position, so it expects a freshly opened file. A read may
// deliver less than was asked, so only n bytes are compared and dropped. A failed read counts as a
// mismatch.
bool holds_bytes(HANDLE file, std::string_view bytes) {
    char piece[65536];
    while (!bytes.empty()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof piece, bytes.size()));
        if (!ReadFile(file, piece, want, &n, nullptr) || n == 0) return false;
        if (std::memcmp(piece, bytes.data(), n) != 0) return false;
        bytes.remove_prefix(n);
    }
    // A successful read of zero bytes confirms that the file ends exactly where bytes does.
    DWORD more = 0;
    char extra;
    return ReadFile(file, &extra, 1, &more, nullptr) && more == 0;
}

}  // namespace

LinkAttempt link_if_unchanged(const std::filesystem::path& earlier,
                              const std::filesystem::path& target,
                              std::string_view bytes) noexcept {
    LinkAttempt attempt;
    // Shared for reading only while it is open, so nobody changes the bytes
    // between the comparison and the link; a reparse point is opened as
    // itself, never followed.
    const Handle file{CreateFileW(earlier.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return attempt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return attempt;
    const unsigned long long size =
        (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size != bytes.size() || !holds_bytes(file.h, bytes)) {
        attempt.earlier = EarlierPicture::Different;
        return attempt;
    }
    attempt.earlier = EarlierPicture::Same;
    attempt.linked = CreateHardLinkW(target.c_str(), earlier.c_str(), nullptr) != 0;
    return attempt;
}

}  // namespace brinmoor
