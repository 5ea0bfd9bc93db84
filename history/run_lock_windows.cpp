#include <windows.h>

#include <stdexcept>
#include <system_error>

#include "core/files/native_file.h"
#include "core/files/quoted_path.h"
#include "history/run_lock.h"

namespace brinmoor::history {

namespace {

std::error_code last_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

}  // namespace

std::optional<RunLock> RunLock::take(const std::filesystem::path& run) {
    const std::filesystem::path file = run / run_lock_name;
    // Opened without sharing: while this handle is open no other process can
    // open the file, which is the lock. The system closes the handle however
    // the process ends, and then deletes the file. A reparse point planted
    // under the name is opened as itself, never followed.
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                    nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_SHARING_VIOLATION) return std::nullopt;
        throw std::runtime_error("実行フォルダ " + quoted_path(run) + " をロックできません: " +
                                 system_error_text(last_error()));
    }
    return RunLock(file, reinterpret_cast<std::intptr_t>(handle));
}

RunLock::RunLock(RunLock&& other) noexcept
    : file_(std::move(other.file_)), handle_(other.handle_) {
    other.handle_ = -1;
}

void RunLock::release() noexcept {
    // Deleted on close.
    if (handle_ == -1) return;
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

RunLock::~RunLock() { release(); }

bool run_in_progress(const std::filesystem::path& run) {
    const std::filesystem::path file = run / run_lock_name;
    // Reading is what the holder's sharing forbids; asking for attributes
    // alone would pass.
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace brinmoor::history
