#include "cli/roster_command.h"

#include "cli/roster_display.h"
#include "core/files/quoted_path.h"

namespace brinmoor::cli {

std::string problem_line(const roster::RowResult& row) {
    std::string line = std::to_string(row.number) + " 行目";
    if (!row.user_id.empty()) line += "（userId \"" + row.user_id + "\"）";
    line += ": ";
    if (row.problem) {
        line += roster::problem_text(row.problem->kind);
        if (!row.problem->detail.empty()) line += "（" + row.problem->detail + "）";
    }
    if (!row.picture.empty()) line += ": " + quoted_path(row.picture);
    return line;
}

std::string roster_summary(const std::filesystem::path& output,
                           const roster::ConvertSummary& summary) {
    return quoted_path(output) + " に " + std::to_string(summary.rows_written) +
           " 行を書き出しました（写真 " + std::to_string(summary.pictures) + " 枚、うち調整 " +
           std::to_string(summary.adjusted) + " 枚、問題 " +
           std::to_string(summary.problems.size()) + " 行）";
}

int convert_roster_file(const Options& options, std::ostream& out, std::ostream& err, bool live,
                        std::size_t columns, const CancelToken& cancel) {
    roster::ConvertOptions convert;
    convert.picture_column = options.picture_column;
    if (options.max_side) convert.limits.max_side = static_cast<int>(*options.max_side);
    if (options.max_kb) convert.limits.max_bytes = std::size_t{*options.max_kb} * 1024;

    roster::ConvertSummary summary;
    try {
        RosterDisplay display(err, live, columns);
        summary = roster::convert_roster(
            *options.roster, *options.output, convert,
            [&](std::size_t done, std::size_t total) {
                display.rows_done(done, total);
                return true;
            },
            cancel);
    } catch (const Cancelled&) {
        err << "中止しました。" << quoted_path(*options.output) << " は変更していません" << std::endl;
        return 130;
    } catch (const std::runtime_error& e) {
        throw RosterRefused(e.what());
    }
    for (const roster::RowResult& row : summary.problems) err << problem_line(row) << "\n";
    err << std::flush;
    out << roster_summary(*options.output, summary) << "\n" << std::flush;
    return summary.problems.empty() ? 0 : 1;
}

}  // namespace brinmoor::cli
