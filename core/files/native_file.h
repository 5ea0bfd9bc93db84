#pragma once
// Files written through the system's own calls: so that a file can be flushed
// to the disk before it is renamed over an earlier one (a power cut then
// leaves the old file or the new one, never an empty or cut one), and so that
// a failure keeps the system's own words, such as Windows's for a file that
// another program holds open.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace brinmoor {

// A file that could not be created, written, flushed or renamed. Its message
// names the file and gives the system's reason.
class FileError : public std::runtime_error {
public:
    FileError(const std::string& message, bool in_use)
        : std::runtime_error(message), in_use_(in_use) {}
    // Another program holds the file open and shares it for reading only, as
    // Excel does with a workbook and some picture viewers with a picture.
    // Never true outside Windows, which has no such sharing modes.
    bool in_use() const noexcept { return in_use_; }

private:
    bool in_use_;
};

// A new file, made for this writer alone (it fails where the name is taken)
// and closed when the object goes.
class NewFile {
public:
    // `named` is the file the messages name: the target a temporary file stands for.
    NewFile(const std::filesystem::path& path, const std::filesystem::path& named);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    void write(std::string_view bytes);
    // Returns once the file's bytes are on the disk (fdatasync, FlushFileBuffers).
    void flush_to_disk();
    // Closes now, so that a failure to close is seen.
    void close();

private:
    std::filesystem::path named_;
    std::intptr_t handle_;
};

// Renames from over to, replacing a file of that name. Throws FileError naming
// `to`; from is left in place then.
void rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

#ifndef _WIN32
// The failure of doing `what` to the file `named` ("cannot replace 'X': reason"),
// for the errno of the call that failed.
[[nodiscard]] FileError file_error(std::string_view what, const std::filesystem::path& named,
                                   int error_number);
#endif

// The system's words for ec, as UTF-8 on one line. Windows's own text of an
// error is in the user's language and the ANSI code page where the C++ library
// reads it; this one is not.
[[nodiscard]] std::string system_error_text(const std::error_code& ec);

// Whether the file at path holds exactly these bytes; false when it does not
// exist or cannot be read.
[[nodiscard]] bool file_holds(const std::filesystem::path& path, std::string_view bytes);

}  // namespace brinmoor
