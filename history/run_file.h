#pragma once
// A run's file as verification reads it: never through a link (a link planted
// in a backup must not lead the reading elsewhere), and known by its identity
// on the disk, so that a file that several runs share through hard links is
// read once.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/text/sha256.h"

namespace brinmoor::history {

// Equal for two names of one file: the device and inode on POSIX, the volume's
// serial number and the file index on Windows.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

struct FileFacts {
    enum class Kind {
        Missing,  // nothing of that name
        Plain,    // a file itself
        Other,    // a link, junction or other reparse point, a folder, a device
    };
    Kind kind = Kind::Missing;
    FileIdentity identity;   // for Plain
    std::uint64_t size = 0;  // for Plain
};

// What the path names, its last part not followed. Sets ec when that cannot
// be told (no permission to look into its folder).
FileFacts file_facts(const std::filesystem::path& path, std::error_code& ec);

// A plain file open for reading; the open fails on a link or anything else
// that is not a plain file, and never waits (a pipe planted there is refused,
// not waited on).
class RunFile {
public:
    // Check ec before anything else; the file is closed when the object goes.
    RunFile(const std::filesystem::path& path, std::error_code& ec);
    ~RunFile();
    RunFile(const RunFile&) = delete;
    RunFile& operator=(const RunFile&) = delete;

    FileIdentity identity() const { return identity_; }
    // Up to size bytes into buffer; 0 at the end. Sets ec on a read error.
    std::size_t read(char* buffer, std::size_t size, std::error_code& ec);

private:
    std::intptr_t handle_ = -1;
    FileIdentity identity_;
};

// The SHA-256 of a plain file's bytes, read through a RunFile: never through
// a link. None, with ec set, when it cannot be opened or read.
[[nodiscard]] std::optional<Sha256Digest> run_file_digest(const std::filesystem::path& path,
                                                          std::error_code& ec);

}  // namespace brinmoor::history
