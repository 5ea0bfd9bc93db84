/*
 * Runs a review in two stages: compare_backups reads and compares one terminal's backup after
 * another, and write_review turns the result into import files, a CSV and a page. write_review
 * must get the same roster that was compared, because the findings refer to its rows by index.
 * Both stages report progress and can be cancelled, which ends them with a Cancelled exception.
 * missing_by_row and not_on_roster only regroup a finished review's findings.
 */
#include "review/review.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "core/files/file_replace.h"
#include "core/files/utf8_path.h"
#include "history/terminal_backup.h"
#include "review/compare.h"
#include "review/review_csv.h"
#include "review/review_page.h"
#include "review/roster_faces.h"

namespace brinmoor::review {

namespace fs = std::filesystem;

namespace {

// A cancelled token is seen first, and the progress callback is then not called. An empty callback
// counts as consent to go on.
void check(const Progress& progress, const CancelToken& cancel, Stage stage, std::size_t done,
           std::size_t total) {
    if (cancel.cancelled() || (progress && !progress(stage, done, total))) throw Cancelled();
}

}  // namespace

Review compare_backups(const roster::Roster& roster, const ReviewOptions& options,
                       const Progress& progress, const CancelToken& cancel) {
    Review review;
    review.roster_file = roster.file;
    // Built once for all the terminals and before the first backup is read, so a roster with a
    // missing column fails early.
    const RosterView rows = roster_view(roster, options.terminal_column);
    review.skipped_rows = rows.skipped_rows;
    const std::size_t total = options.terminals.size();
    // By position in rows.entries: whether a terminal reviewed so far claims the row.
    std::vector<bool> somewhere(rows.entries.size(), false);
    std::string scratch;
    for (std::size_t i = 0; i < total; ++i) {
        check(progress, cancel, Stage::Comparing, i, total);
        // A copy, because the backup may add a key and change the label while the options stay as
        // given.
        TerminalSpec terminal = options.terminals[i];
        // Read, compared and let go before the next terminal's.
        const history::TerminalBackup backup =
            history::read_terminal_backup(terminal.folder, options.now, scratch);
        // The address the run was given names the terminal too, where its
        // folder was found rather than given.
        if (!backup.address.empty() &&
            std::find(terminal.keys.begin(), terminal.keys.end(), backup.address) ==
                terminal.keys.end())
            terminal.keys.push_back(backup.address);
        // A label given by the caller stays, even when the backup records an address.
        if (terminal.found_in_folder && !backup.address.empty()) terminal.label = backup.address;
        // Done after the address has joined the keys, so that this test and compare_terminal agree
        // on which rows belong here.
        for (std::size_t e = 0; e < rows.entries.size(); ++e)
            if (!somewhere[e] && belongs_on(rows.entries[e], terminal)) somewhere[e] = true;
        review.terminals.push_back(
            compare_terminal(rows, terminal, backup, options.max_age_hours));
    }
    // The position in rows.entries is turned into the index in the roster table, which is what
    // elsewhere_rows holds.
    for (std::size_t e = 0; e < rows.entries.size(); ++e)
        if (!somewhere[e]) review.elsewhere_rows.push_back(rows.entries[e].index);
    check(progress, cancel, Stage::Comparing, total, total);
    return review;
}

// Named after the terminal's folder and not its label: the folder "backups/gate" gives
// "import-gate.csv".
std::string import_file_name(const TerminalSpec& terminal) {
    return "import-" + utf8_text(terminal.folder.filename()) + ".csv";
}

WrittenReview write_review(const Review& review, const roster::Roster& roster,
                           const ReviewOutput& output, const ReviewOptions& options,
                           const Progress& progress, const CancelToken& cancel) {
    const roster::RosterTable& table = roster.table;
    ResultFolder folder(output, options.now);
    WrittenReview written;
    written.folder = folder.path();
    // Handed to the converter's hook for each import and then to the page writer, so the imports
    // have to be made before the page.
    RosterFaces roster_faces;

    std::size_t rows_total = 0;
    for (const TerminalReview& t : review.terminals) rows_total += t.count(FindingKind::Missing);
    // The extra step stands for the CSV and the page together: five missing rows give a total of
    // 6, and 6 of 6 is reported only after both are written.
    const std::size_t total = rows_total + 1;
    std::size_t done = 0;
    check(progress, cancel, Stage::Writing, done, total);

    for (const TerminalReview& t : review.terminals) {
        // The terminal's missing rows as a roster of their own: the converter
        // writes them exactly as it writes them from the whole roster.
        roster::Roster missing{roster.file, {}};
        missing.table.header = table.header;
        missing.table.encoding = table.encoding;
        for (const Finding& f : t.findings)
            if (f.kind == FindingKind::Missing && f.roster_index)
                missing.table.rows.push_back(table.rows[*f.roster_index]);
        // A terminal without missing rows gets no import file and no entry in written.imports.
        if (missing.table.rows.empty()) continue;
        roster::ConvertOptions convert = options.convert;
        convert.row_written = roster_faces.taking(t, table);
        const fs::path file = folder.path() / utf8_path(import_file_name(t.terminal));
        // The converter's row count starts again with each file. After a first import of 3 rows, 2
        // rows of the second are reported as 5.
        const std::size_t before = done;
        WrittenReview::Import import{t.terminal.label, file, {}};
        import.summary = roster::convert_roster(
            missing, file, convert,
            [&](std::size_t rows, std::size_t) {
                done = before + rows;
                // Cancelling is passed on here as a false return, where check throws.
                return !cancel.cancelled() && (!progress || progress(Stage::Writing, done, total));
            },
            cancel);
        written.imports.push_back(std::move(import));
    }

    check(progress, cancel, Stage::Writing, done, total);
    written.csv = folder.path() / utf8_path(review_csv_name);
    replace_file(written.csv, [&](std::ostream& out) { write_review_csv(review, out); });
    written.page = folder.path() / utf8_path(review_page_name);
    replace_file(written.page,
                 [&](std::ostream& out) { write_review_page(review, roster_faces, options, out); });
    check(progress, cancel, Stage::Writing, total, total);
    // Reached only when every file has been written; an exception from any step above leaves the
    // folder without this call.
    folder.keep();
    return written;
}

// The result has one list for each roster row, with the terminals' labels in review order; a row
// missing on two terminals gets two labels. Indices beyond `rows` are ignored.
std::vector<std::vector<std::string>> missing_by_row(const Review& review, std::size_t rows) {
    std::vector<std::vector<std::string>> missing(rows);
    for (const TerminalReview& t : review.terminals)
        for (const Finding& f : t.findings)
            if (f.kind == FindingKind::Missing && f.roster_index && *f.roster_index < rows)
                missing[*f.roster_index].push_back(t.terminal.label);
    return missing;
}

// Each finding is copied and paired with its terminal's label, which a Finding does not hold
// itself, so the result can outlive the review.
std::vector<std::pair<std::string, Finding>> not_on_roster(const Review& review) {
    std::vector<std::pair<std::string, Finding>> found;
    for (const TerminalReview& t : review.terminals)
        for (const Finding& f : t.findings)
            if (f.kind == FindingKind::NotOnRoster) found.emplace_back(t.terminal.label, f);
    return found;
}

}  // namespace brinmoor::review
