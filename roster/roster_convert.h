#pragma once
// A roster and its face pictures made into one import file: the roster's
// header and cells unchanged and in order, plus a last column picture_base64
// with each row's picture as Base64 JPEG text (standard alphabet, padded, one
// line, no data: prefix), empty for a row with a problem. Written by out.csv's
// table rules (UTF-8 without a BOM, CR LF, cells quoted as out.csv quotes
// them) through a temporary file that replaces the output only once it is whole.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/export/cancellation.h"
#include "picture/picture_fit.h"
#include "roster/roster.h"
#include "roster/roster_problem.h"

namespace brinmoor::roster {

enum class RowState { Ready, Adjusted, Failed };  // 写真あり, 調整します, a problem

struct RowResult {
    std::size_t number = 0;             // the row's number (header = 1)
    std::string user_id;                // the userId cell, may be empty
    // The file looked for, empty when none could be named; for a network
    // path or device name the name as given, which is never looked for.
    std::filesystem::path picture;
    RowState state = RowState::Ready;
    picture::Adjustments adjustments;
    std::optional<Problem> problem;
};

struct ConvertOptions {
    std::optional<std::string> picture_column;  // a header name; default picture / 写真
    picture::FitLimits limits;
    unsigned threads = 0;                        // 0: one per core
    // convert_roster calls it for each row it writes, right after writing it,
    // on the calling thread in row order, with the row's picture: the JPEG
    // whose Base64 the row holds, empty for a row with a problem. The bytes
    // last for the call only.
    std::function<void(const RowResult& row, std::string_view jpeg)> row_written;
};

// Checks every row without converting it: cell counts, repeated userIds, each
// picture found and its headers assessed. For the window's table; `progress`
// as in convert_roster (returning false throws Cancelled). Throws RosterError
// for a picture column the header lacks and for a roster that already has a
// picture_base64 column.
[[nodiscard]] std::vector<RowResult> check_roster(
    const Roster& roster, const ConvertOptions& options,
    const std::function<bool(std::size_t done, std::size_t total)>& progress = {});

struct ConvertSummary {
    // Every row, with or without its picture, but a row whose cell count
    // differs from the header's: any way of writing it would put a cell
    // under a column it does not belong to, so it is only listed.
    std::size_t rows_written = 0;
    std::size_t pictures = 0;         // rows that got a picture
    std::size_t adjusted = 0;         // of them, pictures turned, scaled, re-encoded or from PNG
    std::vector<RowResult> problems;  // in row order
};

// Converts the roster in `roster_file` into `output`. Rows stream: no picture
// is held beyond the rows being converted. `progress(done, total)` is called
// from the calling thread after each row is written; returning false cancels,
// as does `cancel`, and throws Cancelled with the output left as it was.
// Rows are read, fitted and encoded on options.threads threads, a few rows
// per thread ahead of the one being written.
// Throws RosterError for a roster that cannot be read and for an output that
// is the roster itself, std::runtime_error naming the file when the output
// cannot be written; the output is then left as it was.
ConvertSummary convert_roster(const std::filesystem::path& roster_file,
                              const std::filesystem::path& output, const ConvertOptions& options,
                              const std::function<bool(std::size_t done, std::size_t total)>& progress = {},
                              const CancelToken& cancel = never_cancelled());

// The same over a roster already read (the window's).
ConvertSummary convert_roster(const Roster& roster, const std::filesystem::path& output,
                              const ConvertOptions& options,
                              const std::function<bool(std::size_t done, std::size_t total)>& progress = {},
                              const CancelToken& cancel = never_cancelled());

// The name the save dialog proposes: beside the roster, "<stem>_import.csv".
[[nodiscard]] std::filesystem::path default_output(const std::filesystem::path& roster_file);

}  // namespace brinmoor::roster
