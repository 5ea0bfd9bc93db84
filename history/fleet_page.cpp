/*
 * Builds the index page of a backup folder from what its run folders hold on disk. read_fleet
 * turns a terminal's folder into one row, taking the state from the latest run and the figures
 * from the newest complete run whose record can be read, which may be two different runs.
 * write_fleet_page_html first passes over the rows for flags and totals, then reorders and cuts
 * them if there are too many, then streams the HTML. write_fleet_page joins the two steps and
 * writes through replace_file.
 */
#include "history/fleet_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <system_error>

#include "core/files/file_replace.h"
#include "core/files/utf8_path.h"
#include "core/table/csv_record.h"
#include "core/text/local_time.h"
#include "history/change_page.h"
#include "history/change_report.h"
#include "history/folder_name.h"
#include "history/html_text.h"
#include "history/incomplete_run.h"
#include "history/page_limits.h"
#include "history/plain_folder.h"
#include "history/run_history.h"

namespace brinmoor::history {

namespace fs = std::filesystem;

namespace {

// A row can carry several state classes at once, so the order of the rules matters: the red
// background of failed comes after the yellow one and wins where a row is both. Cells do not wrap
// except the state cell, which holds the long reasons. The print rule keeps the row colours on
// paper, where browsers may drop backgrounds.
constexpr std::string_view page_style = R"(
.totals { font-size: 18px; margin: 8px 0 20px; }
th, td { white-space: nowrap; }
td.state { white-space: normal; }
.totals strong { font-size: 24px; }
tr.stale td, tr.failed td { background: #fff8c5; }
tr.failed td { background: #ffebe9; }
.state { font-weight: 700; }
tr.failed .state { color: #a40e26; }
tr.stale .state { color: #7d4e00; }
.reason { font-size: 13px; font-weight: 400; color: #24292f; max-width: 420px; overflow-wrap: anywhere; }
.detail { font-size: 11px; font-weight: 400; color: #57606a; max-width: 420px; overflow-wrap: anywhere; }
tr.running .state { color: #0550ae; }
.limit { margin: 12px 0 8px; }
@media print { tr.stale td, tr.failed td { -webkit-print-color-adjust: exact; print-color-adjust: exact; } }
)";

// Binary mode hands the bytes to the CSV reader as they are on disk, line endings included.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The change report's file name in a run: "changes-since-*.csv".
std::optional<std::string> report_in(const fs::path& run) {
    std::error_code ec;
    for (fs::directory_iterator it(run, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = utf8_text(it->path().filename());
        if (name.starts_with("changes-since-") && name.ends_with(".csv")) return name;
    }
    return std::nullopt;
}

// Hours from a run's start to now; 0 for a start in the future.
double age_hours(const std::string& run, std::time_t now) {
    // A name for which run_age_hours gives no value counts as 0 hours as well.
    return std::max(0.0, run_age_hours(run, now).value_or(0));
}

// Part hours are dropped: 0.9 falls under the first text, 47.9 shows 47 hours, and 50.5 becomes
// 50, shown as 2 days 2 hours.
std::string age_text(double hours) {
    const long whole = static_cast<long>(std::floor(hours));
    if (whole < 1) return "1 時間以内";
    if (whole < 48) return std::to_string(whole) + " 時間";
    return std::to_string(whole / 24) + " 日 " + std::to_string(whole % 24) + " 時間";
}

std::string changes_text(const TerminalRow::Complete& c, const std::string& folder) {
    if (!c.changes) return "初回";
    const ChangeTally& t = *c.changes;
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) on "+" + a
    // temporary string when optimising.
    std::string text(1, '+');
    text += std::to_string(t.persons_added);
    text += " \u2212";
    text += std::to_string(t.persons_removed);
    text += " 写真 ";
    // Pictures get one sum where persons keep both directions: 2 added, 1 removed and 3 replaced
    // show as 6.
    text += std::to_string(t.pictures_added + t.pictures_removed + t.pictures_replaced);
    if (c.page.empty()) return text;
    // The link is relative to the index page in DIR. The parts are encoded one by one so that the
    // slashes between them stay separators. The link text needs no escaping, as it is made of
    // numbers and fixed words.
    return "<a href=\"" + url_segment(folder) + "/" + url_segment(c.run) + "/" +
           url_segment(c.page) + "\">" + text + "</a>";
}

// " 本社・警備" in a muted span after the address; nothing for no site.
std::string sites_html(const std::vector<std::string>& sites) {
    if (sites.empty()) return {};
    std::string joined = sites.front();
    for (std::size_t i = 1; i < sites.size(); ++i) {
        joined += "・";
        joined += sites[i];
    }
    // The sites are joined before they are escaped, so a single <bdi> holds the whole list.
    return " <span class=\"muted sites\">" + isolated(joined) + "</span>";
}

}  // namespace

std::optional<ChangeTally> tally_change_report(const fs::path& csv) {
    std::error_code ec;
    // The link itself is examined, not its target, so a report that is a link yields no tally.
    if (fs::symlink_status(csv, ec).type() != fs::file_type::regular) return std::nullopt;
    const std::string text = read_text(csv);
    ChangeTally tally;
    CsvRecordReader reader(text);
    try {
        // The flag is cleared in the loop's step, which the continue below also runs, so just the
        // first record is taken as the header. A later record whose kind is none of the five is
        // passed over without an error.
        for (bool header = true; !reader.done(); header = false) {
            std::size_t number = 0;
            const std::vector<std::string> cells = reader.next(number);
            if (header) continue;
            const std::string& kind = cells.front();
            if (kind == "人物追加")
                ++tally.persons_added;
            else if (kind == "人物削除")
                ++tally.persons_removed;
            else if (kind == "写真追加")
                ++tally.pictures_added;
            else if (kind == "写真削除")
                ++tally.pictures_removed;
            else if (kind == "写真差し替え")
                ++tally.pictures_replaced;
        }
    } catch (const CsvError&) {
        // A report cut inside a quoted cell: its counts would be wrong.
        return std::nullopt;
    }
    return tally;
}

// Relies on dated_runs returning the runs oldest first: the last one is taken as the latest, and
// the search for a complete run goes backwards from there. The address comes from the incomplete
// run's record if it has one, else from the complete run's record, else it is the folder's name.
std::vector<TerminalRow> read_fleet(const fs::path& dir, const SitesByFolder& sites) {
    std::vector<fs::path> folders;
    std::error_code ec;
    // An error while listing ends the loop, and the folders found up to then are still used.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (is_plain_folder(it->path())) folders.push_back(it->path());
    // Directory order is unspecified; sorting gives the rows the same order each time the page is
    // made.
    std::sort(folders.begin(), folders.end());

    std::vector<TerminalRow> rows;
    for (const fs::path& folder : folders) {
        const std::vector<DatedRun> runs = dated_runs(folder);
        // A folder without a dated run is not taken for a terminal and gets no row.
        if (runs.empty()) continue;
        TerminalRow row;
        row.folder = utf8_text(folder.filename());
        const DatedRun& latest = runs.back();
        // Only the latest run sets the state, and a row gets running or incomplete, never both. An
        // earlier run that failed is not reported once a newer one exists.
        if (latest.in_progress) {
            row.running = utf8_text(latest.folder.filename());
        } else if (!latest.complete) {
            // The reason starts out empty and stays so when the run left no record; the page then
            // prints its text for an interruption without a recorded reason.
            TerminalRow::Incomplete incomplete{utf8_text(latest.folder.filename()), std::nullopt, {}};
            if (auto record = incomplete_record(latest.folder)) {
                incomplete.reason = record->reason;
                incomplete.detail = record->detail;
                if (!record->address.empty()) row.address = record->address;
            }
            row.incomplete = std::move(incomplete);
        }
        // A run marked complete whose record cannot be read is passed over for an older one, so
        // the figures may be older than the latest complete folder. The first readable record ends
        // the search.
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
            if (!it->complete) continue;
            const auto record = completed_run(it->folder);
            if (!record) continue;
            TerminalRow::Complete complete;
            complete.run = utf8_text(it->folder.filename());
            complete.persons = record->persons.size();
            complete.pictures = record->pictures.size();
            if (const auto report = report_in(it->folder)) {
                complete.changes = tally_change_report(it->folder / *report);
                // The page shares the report's name: four characters are cut for ".csv", so
                // "changes-since-X.csv" gives "changes-since-X.html". If that is not a regular
                // file, page stays empty and the counts appear without a link.
                const std::string page = report->substr(0, report->size() - 4) + ".html";
                if (fs::symlink_status(it->folder / page, ec).type() == fs::file_type::regular)
                    complete.page = page;
            }
            if (row.address.empty()) row.address = record->address;
            row.complete = std::move(complete);
            break;
        }
        if (row.address.empty()) row.address = row.folder;
        // The map is keyed by folder_key, so the lookup must go through it too; a folder that
        // differs from the list only in ASCII case still finds its sites.
        if (const auto named = sites.find(folder_key(row.folder)); named != sites.end())
            row.sites = named->second;
        rows.push_back(std::move(row));
    }
    return rows;
}

void write_fleet_page_html(const std::vector<TerminalRow>& rows, std::time_t now,
                           std::ostream& out) {
    // Holds a pointer into rows rather than a copy, so rows must not change while the page is
    // being written.
    struct Shown {
        const TerminalRow* row;
        double hours;
        bool stale, failed;
    };
    std::vector<Shown> shown;
    shown.reserve(rows.size());
    std::size_t stale = 0, failed = 0, attention = 0, running = 0, persons = 0, pictures = 0;
    for (const TerminalRow& row : rows) {
        const double hours = row.complete ? age_hours(row.complete->run, now) : 0;
        // The comparison is strict: a run exactly 36 hours old is not stale yet. A terminal
        // without a complete run is stale whatever its hours value, which is then just a filler.
        const bool is_stale = !row.complete || hours > stale_hours;
        const bool is_failed = row.incomplete.has_value();
        stale += is_stale;
        failed += is_failed;
        // A terminal counts once here even if it is both stale and failed. With one terminal that
        // is both and one that is only stale, attention is 2 while failed is 1 and stale is 2, so
        // the two figures in the brackets may add up to more than the total before them.
        attention += is_stale || is_failed;
        running += row.running.has_value();
        if (row.complete) {
            persons += row.complete->persons;
            pictures += row.complete->pictures;
        }
        shown.push_back({&row, hours, is_stale, is_failed});
    }
    // A fleet too large for one page shows the terminals that need a look first.
    const bool cut = shown.size() > page_rows_per_section;
    std::size_t attention_left_out = 0;
    if (cut) {
        // The stable form keeps the incoming order within both groups, so the terminals that need
        // a look stay in name order among themselves, and so do the others.
        std::stable_partition(shown.begin(), shown.end(),
                              [](const Shown& s) { return s.stale || s.failed; });
        // Must run before the resize drops these entries. With a limit of 3 and 5 terminals, 4 of
        // which need a look, the one at index 3 is counted and the result is 1.
        for (std::size_t i = page_rows_per_section; i < shown.size(); ++i)
            attention_left_out += shown[i].stale || shown[i].failed;
        shown.resize(page_rows_per_section);
    }

    out << page_start("バックアップ一覧", page_style);
    char made[32];
    const std::tm local = local_time(now);
    std::strftime(made, sizeof made, "%Y-%m-%d %H:%M", &local);
    // These totals were summed over all rows before the cut, so they cover the terminals left off
    // the page as well.
    out << "<header>\n<h1>バックアップ一覧</h1>\n<p class=\"totals\" id=\"totals\">端末 <strong>"
        << std::to_string(rows.size()) << "</strong> 台 ・ 要確認 <strong>"
        << std::to_string(attention) << "</strong> 台（未完了 " << std::to_string(failed)
        << "、古い " << std::to_string(stale) << "）"
        << (running > 0 ? " ・ 実行中 " + std::to_string(running) + " 台" : std::string())
        << " ・ 人数 計 " << std::to_string(persons) << " ・ 写真 計 " << std::to_string(pictures)
        << "</p>\n<p class=\"muted\">作成 <time>" << made << "</time></p>\n</header>\n";
    if (cut)
        out << "<p class=\"limit\">" << std::to_string(page_rows_per_section)
            << " 台までを、要確認の端末を先にして載せています。</p>\n";
    out << "<table>\n<thead><tr><th>アドレス</th><th>最新の完了</th><th class=\"num\">経過</th>"
           "<th class=\"num\">人数</th><th class=\"num\">写真</th><th>変更</th><th>状態</th></tr>"
           "</thead>\n<tbody>\n";
    for (const Shown& s : shown) {
        const TerminalRow& row = *s.row;
        std::string classes = "terminal";
        // The classes add up, so a terminal can be stale and running at once; the text in the
        // state cell names one state only.
        if (s.stale) classes += " stale";
        if (s.failed) classes += " failed";
        if (row.running) classes += " running";
        std::string line = "<tr class=\"" + classes + "\"><td class=\"address\">" +
                           isolated(row.address) + sites_html(row.sites) + "</td>";
        if (row.complete) {
            const TerminalRow::Complete& c = *row.complete;
            // run_start_text returns text that is already escaped; escaping it again would show
            // the character references themselves.
            line += "<td><time>" + run_start_text(c.run) + "</time></td><td class=\"num\">" +
                    age_text(s.hours) + "</td><td class=\"num\">" + std::to_string(c.persons) +
                    "</td><td class=\"num\">" + std::to_string(c.pictures) +
                    "</td><td class=\"changes\">" + changes_text(c, row.folder) + "</td>";
        } else {
            // Five columns lie between the address and the state, from the start time to the
            // changes, and this cell spans them all.
            line += "<td colspan=\"5\" class=\"muted\">完了した回がありません</td>";
        }
        line += "<td class=\"state\">";
        // The order of the branches is the priority: a run in progress hides the notice of an old
        // backup, and a failed run comes before staleness.
        if (row.running) {
            line += "実行中 <time>" + run_start_text(*row.running) + "</time> から";
        } else if (s.failed) {
            line += "未完了 <time>" + run_start_text(row.incomplete->run) +
                    "</time><div class=\"reason\">" +
                    (row.incomplete->reason ? isolated(*row.incomplete->reason)
                                            : std::string("中断（理由の記録なし）")) +
                    "</div>";
            if (!row.incomplete->detail.empty())
                line += "<div class=\"detail\">" + isolated(row.incomplete->detail) + "</div>";
        } else if (s.stale) {
            // The cast prints 36; std::to_string of the double would give 36.000000.
            line += "古い（" + std::to_string(static_cast<int>(stale_hours)) + " 時間以上前）";
        } else {
            line += "正常";
        }
        line += "</td></tr>\n";
        out << line;
    }
    out << "</tbody>\n</table>\n";
    if (cut)
        out << "<p class=\"limit\" data-rest=\"" << std::to_string(rows.size() - shown.size())
            << "\">ほか " << std::to_string(rows.size() - shown.size()) << " 台（要確認 "
            << std::to_string(attention_left_out)
            << " 台）はこのページに載せていません。各端末の記録はこのフォルダーの端末ごとのフォルダ"
               "ーにあります。</p>\n";
    out << page_end();
}

void write_fleet_page(const fs::path& dir, std::time_t now, const SitesByFolder& sites) {
    const std::vector<TerminalRow> rows = read_fleet(dir, sites);
    // The rows were read in full above, so replace_file is not called until the scan of the
    // folders is over.
    replace_file(dir / fleet_page_name,
                 [&](std::ostream& out) { write_fleet_page_html(rows, now, out); });
}

}  // namespace brinmoor::history
