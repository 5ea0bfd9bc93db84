#pragma once
// A picture that has not changed since an earlier run becomes a hard link to
// that run's file instead of a new copy, so a nightly backup costs only what
// changed. Each run's folder still holds every picture as a file of its own
// name: removing the earlier folder leaves the link's bytes where they are.

#include <filesystem>
#include <string_view>

namespace brinmoor {

// How a picture compares with the file of the same name in the earlier run.
enum class EarlierPicture {
    None,       // no such file there (or not a plain file)
    Same,       // the same bytes
    Different,  // other bytes
};

struct LinkAttempt {
    EarlierPicture earlier = EarlierPicture::None;
    // The target now names the earlier file.
    bool linked = false;
};

// Compares bytes with the plain file `earlier` (its size first, then its bytes)
// and, when they are the same, makes `target`, which must not exist, a hard
// link to the very file that was compared. Never throws, never writes into
// either file: a link that cannot be made (another volume, a file system
// without hard links, a file at its limit of links, a target that exists)
// leaves linked false and the caller writes the picture as usual.
LinkAttempt link_if_unchanged(const std::filesystem::path& earlier,
                              const std::filesystem::path& target,
                              std::string_view bytes) noexcept;

}  // namespace brinmoor
