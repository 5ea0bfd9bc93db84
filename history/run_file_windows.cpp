/*
 * Looks at and reads run files through Win32 handles, opening a reparse point itself instead of
 * what it leads to. file_facts and RunFile both judge the file by the information of an open
 * handle, through the same plain and identity_of, so their answers agree. Failures come back
 * through ec as system error codes.
 */
#include <windows.h>

#include "history/run_file.h"

namespace brinmoor::history {

namespace {

// Must be called straight after the failed call, before another system call can replace the
// thread's last error.
std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    // The index comes in two 32-bit halves; the high one is widened before the shift, which would
    // otherwise push its bits out.
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool plain(const BY_HANDLE_FILE_INFORMATION& info) {
    return !(info.dwFileAttributes &
             (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

FileFacts file_facts(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    FileFacts facts;
    // No access asked for: only the file's information, whatever shares it.
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself; backup semantics let
    // a folder be opened too.
    const HANDLE h =
        CreateFileW(path.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Either error means that nothing has that name: the kind stays Missing and ec clear.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            ec = {static_cast<int>(error), std::system_category()};
        return facts;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    // Taken before CloseHandle, which may change the last error.
    if (!known) ec = last_error();
    CloseHandle(h);
    if (!known) return facts;
    if (!plain(info)) {
        facts.kind = FileFacts::Kind::Other;
        return facts;
    }
    facts.kind = FileFacts::Kind::Plain;
    facts.identity = identity_of(info);
    facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return facts;
}

RunFile::RunFile(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ec = last_error();
        return;
    }
    // Kept before the checks, so the destructor closes the handle even when they set ec.
    handle_ = reinterpret_cast<std::intptr_t>(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        ec = last_error();
        return;
    }
    if (!plain(info)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return;
    }
    identity_ = identity_of(info);
}

RunFile::~RunFile() {
    // INVALID_HANDLE_VALUE is -1 as well, so this one value marks a file that never opened.
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::size_t RunFile::read(char* buffer, std::size_t size, std::error_code& ec) {
    ec.clear();
    DWORD got = 0;
    // ReadFile takes a 32-bit count. Capping at 1 GiB keeps a larger size from being cut by the
    // cast: 4 GiB would become 0 and look like the end of the file. The caller gets fewer bytes
    // and reads on.
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, want, &got, nullptr)) {
        ec = last_error();
        return 0;
    }
    return got;
}

}  // namespace brinmoor::history
