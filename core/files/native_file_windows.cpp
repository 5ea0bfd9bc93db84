/*
 * Creates, writes, flushes and renames files through Win32 calls, and turns a failed call's error
 * code into a FileError with Windows's text and number. A NewFile holds its handle without any
 * sharing until close() or the destructor, so close() must come before rename_over on the same
 * file. A rename refused with "access denied" is looked into once more, so that in_use() can tell
 * a target held open from one that may not be changed.
 */
#include "core/files/native_file.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "core/files/quoted_path.h"

namespace brinmoor {
namespace fs = std::filesystem;

namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

bool shared_for_reading_only(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Windows's own text for the error, in the user's language, without its line end.
std::string error_text(DWORD error) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER Windows allocates the text and stores its address in text, hence the
    // cast of a pointer to a pointer; LocalFree below releases it. On failure text stays null,
    // which LocalFree accepts.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
            FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string utf8;
    if (length > 0) {
        // The first call only measures the UTF-8 length, the second fills the string. As the input
        // length is given, no terminating null is counted.
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr,
                                             0, nullptr, nullptr);
        utf8.resize(static_cast<std::size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size,
                            nullptr, nullptr);
    }
    LocalFree(text);
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' '))
        utf8.pop_back();
    if (!utf8.empty()) utf8 += ' ';
    utf8 += "(Windows error " + std::to_string(error) + ")";
    return utf8;
}

FileError windows_error(std::string_view what, const fs::path& named, DWORD error) {
    std::string message(what);
    message += ' ';
    message += quoted_path(named);
    message += ": ";
    message += error_text(error);
    return FileError(message, shared_for_reading_only(error));
}

// MoveFileExW answers "access denied" both for a file held open without
// delete sharing and for one that may not be changed at all; opening it for
// deletion, with every sharing allowed, tells them apart.
DWORD why_not_replaced(const fs::path& target, DWORD error) {
    if (error != ERROR_ACCESS_DENIED) return error;
    HANDLE probe = CreateFileW(target.c_str(), DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // The target could be opened for deletion, so no sharing conflict shows and the first error
    // stands.
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return error;
    }
    const DWORD probed = GetLastError();
    return shared_for_reading_only(probed) ? probed : error;
}

}  // namespace

std::string system_error_text(const std::error_code& ec) {
    // Only this category's values are Windows error codes; a generic one holds errno values, which
    // would look up the wrong text.
    if (ec.category() == std::system_category()) return error_text(static_cast<DWORD>(ec.value()));
    return ec.message();
}

NewFile::NewFile(const fs::path& path, const fs::path& named) : named_(named) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw windows_error("cannot create", named_, GetLastError());
    handle_ = reinterpret_cast<std::intptr_t>(h);
}

NewFile::~NewFile() {
    if (handle_ != 0) CloseHandle(as_handle(handle_));
}

void NewFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit count: 4 GiB cast directly would give 0 and the loop would not
        // advance, so one call gets at most 1 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(as_handle(handle_), bytes.data(), chunk, &written, nullptr))
            throw windows_error("cannot write", named_, GetLastError());
        bytes.remove_prefix(written);
    }
}

void NewFile::flush_to_disk() {
    if (!FlushFileBuffers(as_handle(handle_)))
        throw windows_error("cannot flush", named_, GetLastError());
}

void NewFile::close() {
    HANDLE h = as_handle(handle_);
    // Zero tells the destructor that no handle is left to close, also when CloseHandle fails and
    // this throws.
    handle_ = 0;
    if (!CloseHandle(h)) throw windows_error("cannot write", named_, GetLastError());
}

void rename_over(const fs::path& from, const fs::path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return;
    throw windows_error("cannot replace", to, why_not_replaced(to, GetLastError()));
}

}  // namespace brinmoor
