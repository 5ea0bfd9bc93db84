/*
 * Compares the backups on disk with a roster, has the findings written to a folder and prints
 * them. The backup folder, the roster and the list of terminals are checked in that order, so a
 * bad input ends the command before the comparison starts. The comparison's result then feeds the
 * writer, and both feed the console: backup faults and row problems on `err`, then the table, the
 * import summaries and the folder on `out`.
 */
#include "cli/review_command.h"

#include <algorithm>
#include <system_error>

#include "cli/folder_name.h"
#include "cli/roster_command.h"
#include "cli/roster_display.h"
#include "core/files/utf8_path.h"
#include "core/text/local_time.h"
#include "review/review_report.h"
#include "review/review_terminals.h"
#include "roster/roster_report.h"

namespace brinmoor::cli {

namespace fs = std::filesystem;

int review_backups(const Options& options, std::ostream& out, std::ostream& err, bool live,
                   std::size_t columns, std::time_t now, const CancelToken& cancel) {
    std::error_code ec;
    // With `ec` given, a folder that cannot be queried counts as no directory here instead of
    // throwing a filesystem error.
    if (!fs::is_directory(options.dir, ec))
        throw UsageError(shown(review::missing_backup_folder(options.dir)));
    roster::Roster roster;
    try {
        roster = roster::load_roster(*options.review);
    } catch (const roster::RosterError& e) {
        // Only `RosterError` becomes a refusal here; an exception of an unrelated type passes
        // through unchanged.
        throw RosterRefused(e.what());
    }
    review::ReviewOptions settings;
    try {
        settings.terminals = review::review_terminals(given_addresses(options), options.dir);
    } catch (const std::runtime_error& e) {
        throw UsageError(e.what());
    }
    // A review of no terminal would pass for one where every terminal matches.
    if (settings.terminals.empty()) throw UsageError(shown(review::no_terminal_found(options.dir)));
    settings.terminal_column = options.terminal_column;
    if (options.max_age_hours) settings.max_age_hours = *options.max_age_hours;
    settings.now = now;
    settings.convert.picture_column = options.picture_column;
    if (options.max_side) settings.convert.limits.max_side = static_cast<int>(*options.max_side);
    // Widened to `std::size_t` before the multiplication; 200 KB becomes 204800 bytes. Without the
    // option the default in the settings stands.
    if (options.max_kb) settings.convert.limits.max_bytes = std::size_t{*options.max_kb} * 1024;
    // The given folder, or a new one of the review's own in the current folder.
    const review::ReviewOutput output =
        options.output ? review::ReviewOutput{*options.output, false} : review::ReviewOutput{{}, true};

    review::Review result;
    review::WrittenReview written;
    try {
        result = review::compare_backups(roster, settings, {}, cancel);
        // Made once the comparison is done, so its rate counts writing time alone. It ends with
        // the try block, which clears the live line before a handler or the findings below write
        // to `err`.
        RosterDisplay display(err, live, columns);
        written = review::write_review(
            result, roster, output, settings,
            [&](review::Stage, std::size_t done, std::size_t total) {
                // The stage is ignored, so the line looks the same throughout; the callback
                // returns true each time and leaves stopping to `cancel`.
                display.rows_done(done, total);
                return true;
            },
            cancel);
    } catch (const Cancelled&) {
        err << review::cancelled_line() << std::endl;
        return 130;
    } catch (const std::runtime_error& e) {
        // The roster's refusals, and a folder or a file that cannot be written.
        throw RosterRefused(e.what());
    }

    for (const review::TerminalReview& t : result.terminals)
        for (const review::Finding& f : t.findings)
            if (f.kind == review::FindingKind::NoBackup || f.kind == review::FindingKind::Damaged ||
                f.kind == review::FindingKind::StaleBackup)
                err << "brinmoor-export: " << shown(review::finding_line(t, f)) << "\n";
    for (const review::WrittenReview::Import& import : written.imports)
        for (const roster::RowResult& row : import.summary.problems) {
            err << shown(utf8_text(import.file.filename())) << ": " << shown(roster::problem_line(row))
                << "\n";
            if (const std::string detail = roster::detail_line(row); !detail.empty())
                err << "  " << shown(detail) << "\n";
        }
    // Flushed before the table starts, so that on a console shared by both streams the problems
    // stand above it.
    err << std::flush;
    out << review::review_table(result);
    for (const review::WrittenReview::Import& import : written.imports)
        out << roster::written_summary(import.file, import.summary) << "\n";
    out << shown(review::results_line(written.folder)) << "\n" << std::flush;
    return result.all_match() ? 0 : 1;
}

}  // namespace brinmoor::cli
