#include "cli/review_command.h"

#include <algorithm>
#include <system_error>

#include "cli/folder_name.h"
#include "cli/roster_command.h"
#include "cli/roster_display.h"
#include "cli/summary.h"
#include "core/files/quoted_path.h"
#include "core/files/utf8_path.h"
#include "core/text/local_time.h"
#include "review/review_report.h"
#include "review/review_terminals.h"
#include "roster/roster_report.h"

namespace brinmoor::cli {

namespace fs = std::filesystem;

namespace {

std::string backup_text(const review::TerminalReview& t) {
    for (const review::Finding& f : t.findings)
        if (f.kind == review::FindingKind::NoBackup || f.kind == review::FindingKind::Damaged)
            return review::kind_text(f.kind);
    std::string text = t.backup_time.empty() ? "-" : t.backup_time;
    if (t.count(review::FindingKind::StaleBackup) > 0) text += "（古い）";
    return text;
}

std::string padded(const std::string& text, std::size_t width, bool right) {
    const std::size_t used = display_width(text);
    const std::string blanks(used < width ? width - used : 0, ' ');
    return right ? blanks + text : text + blanks;
}

// A new folder of that name in the current folder, "_2" and on after it
// where one is there already.
fs::path new_folder(const std::string& name) {
    for (unsigned n = 1;; ++n) {
        const fs::path folder = utf8_path(n == 1 ? name : name + "_" + std::to_string(n));
        std::error_code ec;
        if (fs::create_directory(folder, ec)) return folder;
        if (ec || n == 1000)
            throw RosterRefused("照合の結果のフォルダを作れません: " + quoted_path(folder) +
                                (ec ? ": " + ec.message() : std::string()));
    }
}

}  // namespace

std::string review_table(const review::Review& review) {
    using review::FindingKind;
    std::vector<std::vector<std::string>> rows{
        {"端末", "登録", "名簿にない", "未登録", "名前が違う", "バックアップ"}};
    for (const review::TerminalReview& t : review.terminals)
        rows.push_back({shown(t.terminal.label), std::to_string(t.registered),
                        std::to_string(t.count(FindingKind::NotOnRoster)),
                        std::to_string(t.count(FindingKind::Missing)),
                        std::to_string(t.count(FindingKind::NameDiffers)), backup_text(t)});
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], display_width(row[c]));
    std::string table;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) line += "  ";
            const bool last = c + 1 == row.size();
            line += last ? row[c] : padded(row[c], widths[c], c > 0 && &row != &rows.front());
        }
        table += line + "\n";
    }
    return table;
}

int review_backups(const Options& options, std::ostream& out, std::ostream& err, bool live,
                   std::size_t columns, std::time_t now, const CancelToken& cancel) {
    std::error_code ec;
    if (!fs::is_directory(options.dir, ec))
        throw UsageError("バックアップのフォルダがありません: " + shown(quoted_path(options.dir)));
    roster::RosterTable table;
    try {
        table = roster::read_roster(*options.review);
    } catch (const roster::RosterError& e) {
        throw RosterRefused(e.what());
    }
    review::ReviewOptions settings;
    try {
        settings.terminals = review::review_terminals(given_addresses(options), options.dir);
    } catch (const std::runtime_error& e) {
        throw UsageError(e.what());
    }
    // A review of no terminal would pass for one where every terminal matches.
    if (settings.terminals.empty())
        throw UsageError("端末のバックアップがありません: " + shown(quoted_path(options.dir)));
    settings.terminal_column = options.terminal_column;
    if (options.max_age_hours) settings.max_age_hours = *options.max_age_hours;
    settings.now = now;
    settings.convert.picture_column = options.picture_column;
    if (options.max_side) settings.convert.limits.max_side = static_cast<int>(*options.max_side);
    if (options.max_kb) settings.convert.limits.max_bytes = std::size_t{*options.max_kb} * 1024;

    review::Review result;
    review::WrittenReview written;
    try {
        result = review::compare_backups(table, *options.review, settings, {}, cancel);
        const fs::path folder = options.output
                                    ? *options.output
                                    : new_folder("review-" + dated_folder_name(local_time(now)));
        RosterDisplay display(err, live, columns);
        written = review::write_review(
            result, table, folder, settings,
            [&](review::Stage, std::size_t done, std::size_t total) {
                display.rows_done(done, total);
                return true;
            },
            cancel);
    } catch (const Cancelled&) {
        err << "中止しました。書き出し終えていないファイルは残していません" << std::endl;
        return 130;
    } catch (const roster::RosterError& e) {
        throw RosterRefused(e.what());
    } catch (const RosterRefused&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw RosterRefused(e.what());
    }

    for (const review::TerminalReview& t : result.terminals)
        for (const review::Finding& f : t.findings)
            if (f.kind == review::FindingKind::NoBackup || f.kind == review::FindingKind::Damaged ||
                f.kind == review::FindingKind::StaleBackup)
                 err << "brinmoor-export: " << shown(t.terminal.label) << ": " << review::kind_text(f.kind)
                    << ": " << shown(f.detail) << "\n";
    for (const review::WrittenReview::Import& import : written.imports)
        for (const roster::RowResult& row : import.summary.problems) {
            err << shown(utf8_text(import.file.filename())) << ": " << shown(roster::problem_line(row))
                << "\n";
            if (const std::string detail = roster::detail_line(row); !detail.empty())
                err << "  " << shown(detail) << "\n";
        }
    err << std::flush;
    out << review_table(result);
    for (const review::WrittenReview::Import& import : written.imports)
        out << roster::written_summary(import.file, import.summary) << "\n";
    out << "照合の結果: " << shown(quoted_path(written.folder)) << "\n" << std::flush;
    return result.all_match() ? 0 : 1;
}

}  // namespace brinmoor::cli
