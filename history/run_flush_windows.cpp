/*
 * Brings a run's files and folder names to the disk one handle at a time with FlushFileBuffers.
 * Pictures are flushed as they are written, so flush_run has only the files listed in `unflushed`
 * and the two folders left to do. The first failure throws a FileError and ends the flushing
 * there, so a normal return means that each step succeeded.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <system_error>

#include "core/export/face_image.h"
#include "core/files/file_replace.h"
#include "core/files/native_file.h"
#include "core/files/quoted_path.h"
#include "history/run_flush.h"

namespace brinmoor::history {

namespace fs = std::filesystem;

namespace {

FileError flush_error(const fs::path& named, DWORD error) {
    return FileError(
        "cannot flush " + quoted_path(named) + ": " +
            system_error_text(std::error_code(static_cast<int>(error), std::system_category())),
        false);
}

// Opens with write access, which FlushFileBuffers needs; a folder only through
// FILE_FLAG_BACKUP_SEMANTICS. Every sharing is allowed, so a viewer holding a
// file open is no hindrance.
void flush_open(const fs::path& path, DWORD flags) {
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw flush_error(path, GetLastError());
    const bool flushed = FlushFileBuffers(handle) != 0;
    // Read before CloseHandle, which could replace it; it has a meaning only when the flush
    // failed.
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (!flushed) throw flush_error(path, error);
}

}  // namespace

void write_new_picture(const fs::path& picture, std::string_view bytes) {
    write_face_image(picture, bytes, Flush::Always);
}

void flush_run(const fs::path& run, const std::vector<fs::path>& unflushed) {
    // Contents go first, then the names in faces, then those in the run's own folder.
    for (const fs::path& file : unflushed) flush_open(file, FILE_ATTRIBUTE_NORMAL);
    flush_folder(run / "faces");
    flush_folder(run);
}

// Without the backup flag CreateFileW refuses to open a folder.
void flush_folder(const fs::path& folder) { flush_open(folder, FILE_FLAG_BACKUP_SEMANTICS); }

}  // namespace brinmoor::history
