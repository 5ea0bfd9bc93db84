#include "review/review.h"

#include <algorithm>
#include <system_error>

#include "core/files/file_replace.h"
#include "core/files/quoted_path.h"
#include "core/files/utf8_path.h"
#include "review/backup_source.h"
#include "review/compare.h"
#include "review/review_csv.h"
#include "review/review_page.h"
#include "review/roster_faces.h"

namespace brinmoor::review {

namespace fs = std::filesystem;

namespace {

void check(const Progress& progress, const CancelToken& cancel, Stage stage, std::size_t done,
           std::size_t total) {
    if (cancel.cancelled() || (progress && !progress(stage, done, total))) throw Cancelled();
}

}  // namespace

Review compare_backups(const roster::RosterTable& table, const fs::path& roster_file,
                       const ReviewOptions& options, const Progress& progress,
                       const CancelToken& cancel) {
    Review review;
    review.roster_file = roster_file;
    const RosterView roster = roster_view(table, options.terminal_column);
    review.skipped_rows = roster.skipped_rows;
    const std::size_t total = options.terminals.size();
    std::string scratch;
    for (std::size_t i = 0; i < total; ++i) {
        check(progress, cancel, Stage::Comparing, i, total);
        TerminalSpec terminal = options.terminals[i];
        // Read, compared and let go before the next terminal's.
        const Backup backup = read_backup(terminal.folder, options.now, scratch);
        // The address the run was given names the terminal too, where its
        // folder was found rather than given.
        if (!backup.address.empty() &&
            std::find(terminal.keys.begin(), terminal.keys.end(), backup.address) ==
                terminal.keys.end())
            terminal.keys.push_back(backup.address);
        if (terminal.found_in_folder && !backup.address.empty()) terminal.label = backup.address;
        review.terminals.push_back(
            compare_terminal(roster, terminal, backup, options.max_age_hours));
    }
    check(progress, cancel, Stage::Comparing, total, total);
    return review;
}

std::vector<TerminalSpec> terminals_in(const fs::path& dir) {
    std::vector<TerminalSpec> terminals;
    for (const fs::path& folder : terminal_folders(dir)) {
        // The folder's own name, for "." and "backup/" too.
        std::error_code ec;
        fs::path whole = fs::absolute(folder, ec).lexically_normal();
        if (!whole.has_filename()) whole = whole.parent_path();
        const std::string name = utf8_text(whole.filename());
        terminals.push_back({name, folder, {name}, true});
    }
    return terminals;
}

std::string import_file_name(const TerminalSpec& terminal) {
    return "import-" + utf8_text(terminal.folder.filename()) + ".csv";
}

WrittenReview write_review(const Review& review, const roster::RosterTable& table,
                           const fs::path& folder, const ReviewOptions& options,
                           const Progress& progress, const CancelToken& cancel) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec))
        throw std::runtime_error("cannot make the folder " + quoted_path(folder) + ": " +
                                 ec.message());
    WrittenReview written;
    written.folder = folder;
    RosterFaces roster_faces;

    std::size_t rows_total = 0;
    for (const TerminalReview& t : review.terminals) rows_total += t.count(FindingKind::Missing);
    const std::size_t total = rows_total + 1;
    std::size_t done = 0;
    check(progress, cancel, Stage::Writing, done, total);

    for (const TerminalReview& t : review.terminals) {
        // The terminal's missing rows as a roster of their own: the converter
        // writes them exactly as it writes them from the whole roster.
        roster::Roster missing{review.roster_file, {}};
        missing.table.header = table.header;
        missing.table.encoding = table.encoding;
        for (const Finding& f : t.findings)
            if (f.kind == FindingKind::Missing && f.roster_index)
                missing.table.rows.push_back(table.rows[*f.roster_index]);
        if (missing.table.rows.empty()) continue;
        roster::ConvertOptions convert = options.convert;
        convert.row_written = roster_faces.taking(t, table);
        const fs::path file = folder / utf8_path(import_file_name(t.terminal));
        const std::size_t before = done;
        WrittenReview::Import import{t.terminal.label, file, {}};
        import.summary = roster::convert_roster(
            missing, file, convert,
            [&](std::size_t rows, std::size_t) {
                done = before + rows;
                return !cancel.cancelled() && (!progress || progress(Stage::Writing, done, total));
            },
            cancel);
        written.imports.push_back(std::move(import));
    }

    check(progress, cancel, Stage::Writing, done, total);
    written.csv = folder / utf8_path(review_csv_name);
    replace_file(written.csv, [&](std::ostream& out) { write_review_csv(review, out); });
    written.page = folder / utf8_path(review_page_name);
    replace_file(written.page,
                 [&](std::ostream& out) { write_review_page(review, roster_faces, options, out); });
    check(progress, cancel, Stage::Writing, total, total);
    return written;
}

std::vector<std::vector<std::string>> missing_by_row(const Review& review, std::size_t rows) {
    std::vector<std::vector<std::string>> missing(rows);
    for (const TerminalReview& t : review.terminals)
        for (const Finding& f : t.findings)
            if (f.kind == FindingKind::Missing && f.roster_index && *f.roster_index < rows)
                missing[*f.roster_index].push_back(t.terminal.label);
    return missing;
}

std::vector<std::pair<std::string, Finding>> not_on_roster(const Review& review) {
    std::vector<std::pair<std::string, Finding>> found;
    for (const TerminalReview& t : review.terminals)
        for (const Finding& f : t.findings)
            if (f.kind == FindingKind::NotOnRoster) found.emplace_back(t.terminal.label, f);
    return found;
}

}  // namespace brinmoor::review
