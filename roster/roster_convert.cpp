#include "roster/roster_convert.h"

#include <ostream>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/files/file_replace.h"
#include "core/files/quoted_path.h"
#include "core/files/utf8_path.h"
#include "core/table/csv_cell.h"
#include "core/text/base64.h"
#include "roster/ordered_pipeline.h"
#include "roster/picture_file.h"
#include "roster/picture_source.h"

namespace brinmoor::roster {

namespace fs = std::filesystem;

namespace {

// Rows converted ahead of the one being written, per thread: enough to keep
// every thread busy while one picture takes longer, few enough that only a
// handful of pictures are ever held.
constexpr std::size_t rows_ahead_per_thread = 3;

unsigned thread_count(const ConvertOptions& options) {
    if (options.threads > 0) return options.threads;
    return std::max(1u, std::thread::hardware_concurrency());
}

// What can be told of each row before its picture is read: the cell count,
// a repeated userId, and where its picture is.
std::vector<RowResult> plan_rows(const Roster& roster, const ConvertOptions& options) {
    const RosterTable& table = roster.table;
    const RosterColumns columns = roster_columns(table, options.picture_column);
    const fs::path folder = roster.folder();
    std::unordered_map<std::string_view, std::size_t> user_ids;  // the row that had it first
    std::vector<RowResult> plans(table.rows.size());
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const RosterRow& row = table.rows[i];
        RowResult& plan = plans[i];
        plan.number = row.number;
        const std::string_view user_id = cell(row, columns.user_id);
        plan.user_id = user_id;
        const auto fail = [&](Problem problem) {
            plan.state = RowState::Failed;
            plan.problem = std::move(problem);
        };
        // Such a row's cells cannot be trusted to be in their columns, so its
        // userId counts for no later row either.
        if (row.cells.size() != table.header.size()) {
            Problem problem{ProblemKind::CellCount};
            problem.row_cells = row.cells.size();
            problem.header_cells = table.header.size();
            fail(std::move(problem));
            continue;
        }
        if (!user_id.empty()) {
            const auto [first, inserted] = user_ids.emplace(user_id, row.number);
            if (!inserted) {
                Problem problem{ProblemKind::RepeatedUserId};
                problem.first_row = first->second;
                fail(std::move(problem));
                continue;
            }
        }
        PicturePlace place = picture_place(row, columns, folder);
        plan.picture = std::move(place.file);
        if (place.problem) fail(Problem{*place.problem});
    }
    return plans;
}

// The row's picture read into `bytes`, or the row marked failed.
bool read_row_picture(RowResult& row, std::string& bytes) {
    if (std::optional<Problem> problem = read_picture_file(row.picture, bytes)) {
        row.state = RowState::Failed;
        row.problem = std::move(*problem);
        return false;
    }
    return true;
}

void mark_fault(RowResult& row, const picture::PictureError& e) {
    row.state = RowState::Failed;
    row.problem = Problem{problem_of(e.fault()), e.what()};
}

// One converted row: its line of the output (none for a row whose cells
// cannot be placed) and what became of it. A slot's row is made again for
// each row after, so the line's memory serves them all.
struct ConvertedRow {
    RowResult result;
    std::string line;
    std::string jpeg;  // the line's picture, for ConvertOptions::row_written only
    bool written = false;
};

// What a worker keeps from row to row: the picture file's bytes.
struct RowBuffers {
    std::string bytes;
};

void convert_row(const RosterRow& row, const RowResult& plan, const ConvertOptions& options,
                 RowBuffers& buffers, ConvertedRow& converted) {
    const picture::FitLimits& limits = options.limits;
    converted.result = plan;
    converted.line.clear();
    converted.jpeg.clear();
    converted.written = false;
    RowResult& result = converted.result;
    if (result.problem && result.problem->kind == ProblemKind::CellCount) return;

    // A picture that fits as it is goes out from the read buffer itself; only
    // one to adjust is fitted, into memory of its own.
    std::optional<picture::Fitted> fitted;
    std::string_view jpeg;
    if (!result.problem && read_row_picture(result, buffers.bytes)) {
        try {
            const picture::Assessment a = picture::assess_picture(buffers.bytes, limits);
            if (a.adjustments.any()) {
                fitted = picture::fit_picture(buffers.bytes, limits);
                result.adjustments = fitted->adjustments;
                jpeg = fitted->jpeg;
            } else {
                jpeg = buffers.bytes;
            }
            result.state = result.adjustments.any() ? RowState::Adjusted : RowState::Ready;
        } catch (const picture::PictureError& e) {
            mark_fault(result, e);
        }
    }
    const bool has_picture = !result.problem;
    std::size_t size = 2 + (has_picture ? encoded_base64_size(jpeg.size()) : 0);
    for (const std::string& cell : row.cells) size += cell.size() + 3;
    std::string& line = converted.line;
    line.reserve(size);
    for (const std::string& cell : row.cells) {
        append_cell(line, cell);
        line += ',';
    }
    if (has_picture) {
        const std::size_t at = line.size();
        line.resize(at + encoded_base64_size(jpeg.size()));
        encode_base64_into(line.data() + at, jpeg);
        if (options.row_written) converted.jpeg.assign(jpeg);
    }
    line += "\r\n";
    converted.written = true;
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    const fs::path ca = fs::weakly_canonical(a, ec);
    if (ec) return false;
    const fs::path cb = fs::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

}  // namespace

std::vector<RowResult> check_roster(
    const Roster& roster, const ConvertOptions& options,
    const std::function<bool(std::size_t done, std::size_t total)>& progress) {
    std::vector<RowResult> rows = plan_rows(roster, options);
    const unsigned threads = thread_count(options);
    bool stopped = false;
    run_in_order<RowResult, RowBuffers>(
        rows.size(), threads, threads * rows_ahead_per_thread,
        [&](std::size_t i, RowBuffers& buffers, RowResult& row) {
            row = rows[i];
            if (row.problem || !read_row_picture(row, buffers.bytes)) return;
            try {
                const picture::Assessment a = picture::assess_picture(buffers.bytes, options.limits);
                row.adjustments = a.adjustments;
                row.state = a.adjustments.any() ? RowState::Adjusted : RowState::Ready;
            } catch (const picture::PictureError& e) {
                mark_fault(row, e);
            }
        },
        [&](std::size_t i, RowResult& row) {
            rows[i] = std::move(row);
            if (progress && !progress(i + 1, rows.size())) stopped = true;
            return !stopped;
        },
        never_cancelled());
    if (stopped) throw Cancelled();
    return rows;
}

ConvertSummary convert_roster(const Roster& roster, const fs::path& output,
                              const ConvertOptions& options,
                              const std::function<bool(std::size_t done, std::size_t total)>& progress,
                              const CancelToken& cancel) {
    if (same_file(output, roster.file))
        throw RosterError("書き出し先 " + quoted_path(output) + " は名簿そのものです");
    const RosterTable& table = roster.table;
    const std::vector<RowResult> plans = plan_rows(roster, options);
    const unsigned threads = thread_count(options);
    ConvertSummary summary;

    replace_file(output, [&](std::ostream& out) {
        std::string header;
        for (const std::string& name : table.header) {
            append_cell(header, name);
            header += ',';
        }
        header += base64_column;
        header += "\r\n";
        out.write(header.data(), static_cast<std::streamsize>(header.size()));

        bool cancelled = false;
        run_in_order<ConvertedRow, RowBuffers>(
            plans.size(), threads, threads * rows_ahead_per_thread,
            [&](std::size_t i, RowBuffers& buffers, ConvertedRow& row) {
                convert_row(table.rows[i], plans[i], options, buffers, row);
            },
            [&](std::size_t i, ConvertedRow& row) {
                if (row.written) {
                    out.write(row.line.data(), static_cast<std::streamsize>(row.line.size()));
                    if (!out) return false;
                    ++summary.rows_written;
                    if (options.row_written) options.row_written(row.result, row.jpeg);
                }
                if (row.result.problem) {
                    summary.problems.push_back(std::move(row.result));
                } else {
                    ++summary.pictures;
                    if (row.result.state == RowState::Adjusted) ++summary.adjusted;
                }
                if (cancel.cancelled() || (progress && !progress(i + 1, plans.size())))
                    cancelled = true;
                return !cancelled;
            },
            cancel);
        // A stream that stopped taking bytes: replace_file gives the system's reason.
        if (!out) return;
        if (cancelled || cancel.cancelled()) throw Cancelled();
    });
    return summary;
}

ConvertSummary convert_roster(const fs::path& roster_file, const fs::path& output,
                              const ConvertOptions& options,
                              const std::function<bool(std::size_t done, std::size_t total)>& progress,
                              const CancelToken& cancel) {
    if (same_file(output, roster_file))
        throw RosterError("書き出し先 " + quoted_path(output) + " は名簿そのものです");
    return convert_roster(load_roster(roster_file), output, options, progress, cancel);
}

fs::path default_output(const fs::path& roster_file) {
    fs::path name = roster_file.stem();
    name += utf8_path("_import.csv");
    return roster_file.parent_path() / name;
}

}  // namespace brinmoor::roster
