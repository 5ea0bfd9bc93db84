#pragma once
// A dated run's manifest: the SHA-256 of each of its files in the form GNU
// sha256sum writes and checks (`cd RUN && sha256sum -c SHA256SUMS`), so that
// an administrator can prove a backup with a standard tool.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/sha256.h"

namespace brinmoor::history {

inline constexpr const char* manifest_name = "SHA256SUMS";

struct ManifestEntry {
    // Relative to the run folder, '/' separated, UTF-8 ("out.csv", "faces/1_山田.jpg").
    std::string path;
    Sha256Digest digest;
    friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

// A manifest that does not read back, or a line of it that is malformed or
// names a path outside the run. The message names the file and the line.
class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One line exactly as GNU sha256sum writes it: the digest in lower-case hex,
// two spaces, the path, a line feed. A path with '\\', '\n' or '\r' has them
// written as "\\\\", "\\n" and "\\r" and the line starts with '\\', as
// coreutils 9 does.
std::string manifest_line(const ManifestEntry& entry);

// Writes run/SHA256SUMS whole (through a temporary name), the lines sorted by
// path in byte order; its bytes are on the disk before it is named. Throws
// FileError naming the file.
void write_manifest(const std::filesystem::path& run, const std::vector<ManifestEntry>& entries);

// Reads run/SHA256SUMS as sha256sum -c reads it (a line may end in CR LF, the
// last may lack its line end, a '*' may stand for the second space), in the
// file's order. Throws ManifestError for a file that is not a plain file or
// does not read back, and for a line that is malformed or names a path outside
// the run: empty, absolute, with a drive letter or a colon, with "." or ".."
// or an empty part, with a backslash (Windows's separator), a NUL or bytes
// that are not UTF-8, or named twice. Returns none when the
// run has no SHA256SUMS (a run made before manifests).
std::optional<std::vector<ManifestEntry>> read_manifest(const std::filesystem::path& run);

// The digest run/SHA256SUMS lists for `path` (as ManifestEntry::path), read
// from the file's end first: the lines are sorted by path, so out.csv's is
// among the last few. None when the run has no SHA256SUMS. Throws
// ManifestError, as read_manifest does, for a manifest that does not read
// back, and for one that lists no such path.
[[nodiscard]] std::optional<Sha256Digest> listed_digest(const std::filesystem::path& run,
                                                        std::string_view path);

}  // namespace brinmoor::history
