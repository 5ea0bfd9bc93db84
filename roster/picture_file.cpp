/*
 * Reads one picture into a buffer the caller may reuse, settling what can be told from status and
 * size before the file is opened. The variant overload wraps the buffer one for a single read.
 */
#include "roster/picture_file.h"

#include <fstream>
#include <system_error>

#include "core/files/native_file.h"
#include "picture/picture_error.h"

namespace brinmoor::roster {

namespace fs = std::filesystem;

std::optional<Problem> read_picture_file(const fs::path& path, std::string& bytes) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Tested ahead of ec, which may be set for an absent file too and would turn Missing into
    // Unreadable.
    if (status.type() == fs::file_type::not_found) return Problem{ProblemKind::Missing};
    if (ec) return Problem{ProblemKind::Unreadable, system_error_text(ec)};
    if (!fs::is_regular_file(status))
        return Problem{ProblemKind::Unreadable, "not a regular file"};
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return Problem{ProblemKind::Unreadable, system_error_text(ec)};
    // A file of exactly the limit passes; this also bounds the resize below.
    if (size > picture::max_picture_bytes)
        return Problem{ProblemKind::TooLarge, std::to_string(size) + " bytes, over the limit of " +
                                                std::to_string(picture::max_picture_bytes)};

    std::ifstream in(path, std::ios::binary);
    if (!in) return Problem{ProblemKind::Unreadable, "cannot be opened"};
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Reaching the end early sets eof and fail but not bad, so a file sized at 1000 bytes that
    // yields 600 goes on and is trimmed to 600.
    if (in.bad()) return Problem{ProblemKind::Unreadable, "reading failed"};
    // A file cut while it was read is judged on what it held.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return std::nullopt;
}

std::variant<std::string, Problem> read_picture_file(const fs::path& path) {
    std::string bytes;
    if (std::optional<Problem> problem = read_picture_file(path, bytes)) return std::move(*problem);
    return bytes;
}

}  // namespace brinmoor::roster
