/*
 * Runs one roster conversion from the command line's options and turns its outcome into console
 * text and an exit status. The options are copied into the converter's settings, the converter
 * reports its rows through a callback to a live display, and the summary it returns supplies the
 * problem lines and the closing line.
 */
#include "cli/roster_command.h"

#include "cli/roster_display.h"
#include "core/files/quoted_path.h"
#include "roster/roster_report.h"

namespace brinmoor::cli {

// Both `options.roster` and `options.output` must be set by the caller, as they are dereferenced
// without a test.
int convert_roster_file(const Options& options, std::ostream& out, std::ostream& err, bool live,
                        std::size_t columns, const CancelToken& cancel) {
    roster::ConvertOptions convert;
    convert.picture_column = options.picture_column;
    if (options.max_side) convert.limits.max_side = static_cast<int>(*options.max_side);
    if (options.max_kb) convert.limits.max_bytes = std::size_t{*options.max_kb} * 1024;

    roster::ConvertSummary summary;
    try {
        // Lives only inside the try block: its destructor wipes the live line before a handler or
        // the problem list writes to the same `err`.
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
    // Each problem's technical detail under its line, indented: the user's
    // words stay whole, the detail is there for whoever reads the log.
    for (const roster::RowResult& row : summary.problems) {
        err << roster::problem_line(row) << "\n";
        if (const std::string detail = roster::detail_line(row); !detail.empty())
            err << "  " << detail << "\n";
    }
    err << std::flush;
    out << roster::written_summary(*options.output, summary) << "\n" << std::flush;
    return summary.problems.empty() ? 0 : 1;
}

}  // namespace brinmoor::cli
