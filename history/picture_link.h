#pragma once
// A picture that has not changed since an earlier run becomes a hard link to
// that run's file instead of a new copy, so a nightly backup costs only what
// changed. Each run's folder still holds every picture as a file of its own
// name: removing the earlier folder leaves the link's bytes where they are.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/text/sha256.h"

namespace brinmoor::history {

// How a picture compares with the file of the same name in the earlier run.
enum class EarlierPicture {
    None,       // no such file there (or not a plain file)
    Same,       // the same bytes
    Different,  // other bytes
    // Other bytes than those recorded for it, while the terminal's are the
    // recorded ones: the earlier copy was damaged on the disk.
    Damaged,
};

// A file's size and last change, as the system keeps them.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the platform's own units
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// What a run records of each picture: its file's stamp and its bytes'
// SHA-256, the digest its manifest gives.
struct RecordedPicture {
    FileStamp stamp;
    Sha256Digest digest{};
};

struct LinkAttempt {
    EarlierPicture earlier = EarlierPicture::None;
    // The target now names the earlier file.
    bool linked = false;
};

// Compares bytes with the plain file `earlier` and, when they are the same,
// makes `target`, which must not exist, a hard link to the very file that was
// compared. When the earlier run recorded the file, its stamp is still the
// recorded one and `read_back` is false, the recorded digest stands for its
// bytes (compared with `digest`, that of bytes) and the file is not read;
// otherwise its size, then its bytes are compared, and a file that differs
// while the recorded digest is `digest` is Damaged. Never throws, never writes
// into either file: a link that cannot be made (another volume, a file system
// without hard links, a file at its limit of links, a target that exists)
// leaves linked false and the caller writes the picture as usual.
LinkAttempt link_if_unchanged(const std::filesystem::path& earlier,
                              const std::filesystem::path& target, std::string_view bytes,
                              const Sha256Digest& digest, const RecordedPicture* recorded,
                              bool read_back = false) noexcept;

// Asks the system to start reading the plain file (never through a link)
// into its cache and returns at once, so that reading it back later waits
// little; does nothing on Windows, which has no such call.
void read_ahead(const std::filesystem::path& file) noexcept;

// The stamp of a plain file (not a link), none when there is no such file.
std::optional<FileStamp> plain_file_stamp(const std::filesystem::path& file) noexcept;

}  // namespace brinmoor::history
