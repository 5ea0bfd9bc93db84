/*
 * Builds the review's sentences from counts, names and paths and returns them as strings; nothing
 * is printed or written here. kind_text gives the word for a kind that the CSV, the page, the
 * console's table and the terminals' lines share, so a change there reaches each of them, and
 * finding_columns does the same for column names. Values named placed go in untouched: a caller
 * that needs them escaped does so first. review_table and row_review_texts do more than phrase:
 * one aligns columns, the other settles which state of a roster row wins.
 */
#include "review/review_report.h"

#include <algorithm>
#include <cstdio>

#include "core/files/quoted_path.h"
#include "core/files/utf8_path.h"
#include "core/text/display_width.h"
#include "core/text/shown_text.h"
#include "review/name_fold.h"
#include "roster/roster_report.h"

namespace brinmoor::review {

namespace {

std::string number(std::size_t n) { return std::to_string(n); }

// The last cell of a terminal's row in review_table. A backup that is absent or damaged gives its
// kind's word in place of the time, and the first such finding decides. Otherwise the time stands,
// or "-" when it is empty, with the mark for old after it when there is a stale finding.
std::string backup_cell(const TerminalReview& t) {
    for (const Finding& f : t.findings)
        if (f.kind == FindingKind::NoBackup || f.kind == FindingKind::Damaged)
            return kind_text(f.kind);
    std::string text = t.backup_time.empty() ? "-" : t.backup_time;
    if (t.count(FindingKind::StaleBackup) > 0) text += "（古い）";
    return text;
}

}  // namespace

std::string kind_text(FindingKind kind) {
    // No default, so that a compiler can warn when a kind is added without a word; the empty
    // return after the switch serves only a value outside the enumeration.
    switch (kind) {
        case FindingKind::NotOnRoster:
            return "名簿にない";
        case FindingKind::Missing:
            return "未登録";
        case FindingKind::NameDiffers:
            return "名前が違う";
        case FindingKind::LeadingZero:
            return "先頭の0";
        case FindingKind::UserIdNotation:
            return "userId の表記";
        case FindingKind::Repeated:
            return "重複登録";
        case FindingKind::StaleBackup:
            return "古いバックアップ";
        case FindingKind::NoBackup:
            return "記録なし";
        case FindingKind::Damaged:
            return "バックアップ損傷";
    }
    return "";
}

std::string user_id_cell(const Finding& finding) {
    // A leading-zero finding keeps the bare userId; only the notation kind gets the roster's
    // spelling after it, so 1001 against a roster's １００１ reads 1001（名簿では １００１）.
    if (finding.kind != FindingKind::UserIdNotation) return finding.user_id;
    return finding.user_id + roster_user_id_note(finding, finding.detail);
}

std::vector<std::string> finding_columns() {
    return {"userId", "名簿の名前", "端末の名前", "personId"};
}

std::vector<std::string> csv_columns() {
    std::vector<std::string> columns{"端末", "区分"};
    for (std::string& column : finding_columns()) columns.push_back(std::move(column));
    return columns;
}

std::string page_title() { return "端末と名簿の照合"; }

std::string page_subtitle(std::string_view placed_roster, std::size_t terminals,
                          std::string_view placed_time) {
    return "名簿 " + std::string(placed_roster) + "・端末 " + number(terminals) + " 台・照合 " +
           std::string(placed_time);
}

std::string skipped_rows_note(std::size_t rows) {
    return "照合しなかった名簿の行: " + number(rows) +
           " 行（userId がない、列の数が見出しと違う、または userId が前の行と同じ）";
}

std::string terminal_heading(std::string_view placed_label) {
    return "端末 " + std::string(placed_label);
}

std::string registered_label() { return "登録"; }

std::string on_roster_label() { return "名簿の対象"; }

std::string backup_line(const TerminalReview& terminal, std::string_view placed_time,
                        std::string_view placed_folder) {
    std::string line = "バックアップ " + std::string(placed_time);
    if (terminal.age_hours) {
        char hours[64];
        // Rounded to one decimal: 1.46 hours reads 1.5.
        std::snprintf(hours, sizeof hours, "%.1f", *terminal.age_hours);
        line += "（" + std::string(hours) + " 時間前）";
    }
    line += terminal.backup == BackupKind::PlainExport ? "・書き出しフォルダ " : "・フォルダ ";
    return line + std::string(placed_folder);
}

std::string backup_note(FindingKind kind, std::string_view placed_detail) {
    const std::string detail(placed_detail);
    // These are the kinds for which section_title is empty, so a finding has either a note or a
    // titled table.
    switch (kind) {
        case FindingKind::NoBackup:
            return kind_text(kind) + ": 使えるバックアップがありません（" + detail + "）";
        case FindingKind::Damaged:
            return kind_text(kind) + ": 照合していません（" + detail + "）";
        case FindingKind::StaleBackup:
            return kind_text(kind) + ": " + detail;
        default:
            return "";
    }
}

std::string names_from_pictures_note() {
    return "このバックアップには名前の記録がないため、名前は写真のファイル名から読んでいます。"
           "ファイル名に使えない文字は失われている場合があります。";
}

std::string matched_text() { return "名簿と一致しています"; }

std::string section_title(FindingKind kind) {
    switch (kind) {
        case FindingKind::NotOnRoster:
            return "名簿にない登録（退職者など）";
        case FindingKind::Missing:
            return "未登録（名簿にあって端末にない）";
        case FindingKind::NameDiffers:
            return "名前が違う";
        case FindingKind::LeadingZero:
            return "先頭の0（userId の先頭の 0 だけが違う）";
        case FindingKind::UserIdNotation:
            return "userId の表記（空白・全角数字・Excel "
                   "の指数表記のため名簿と端末で書き方が違う）";
        case FindingKind::Repeated:
            return "重複登録";
        default:
            return "";
    }
}

std::string counted(std::string_view title, std::size_t count) {
    return std::string(title) + "（" + number(count) + " 件）";
}

std::string picture_heading() { return "写真"; }

std::string no_name_text() { return "（なし）"; }

std::string roster_user_id_note(const Finding& finding, std::string_view placed_user_id) {
    std::string note = "（名簿では " + std::string(placed_user_id);
    // The test reads the finding's own detail, not the placed text, which may already be escaped
    // for the page. For the leading-zero kind the remark is left out whatever the form.
    if (finding.kind == FindingKind::UserIdNotation && exponent_form(plain_user_id(finding.detail)))
        note += "：指数の形で桁が失われています";
    return note + "）";
}

std::string more_rows_note(std::size_t shown, std::size_t total) {
    // shown must not exceed total: the numbers are unsigned, and the difference would wrap to a
    // huge one. The page calls this only when rows were cut off.
    return "ほか " + number(total - shown) + " 件は " + review_csv_name + " にあります（全 " +
           number(total) + " 件）";
}

std::string review_table(const Review& review) {
    std::vector<std::vector<std::string>> rows{
        {"端末", registered_label(), kind_text(FindingKind::NotOnRoster),
         kind_text(FindingKind::Missing), kind_text(FindingKind::NameDiffers), "バックアップ"}};
    for (const TerminalReview& t : review.terminals)
        rows.push_back({shown(t.terminal.label), number(t.registered),
                        number(t.count(FindingKind::NotOnRoster)),
                        number(t.count(FindingKind::Missing)),
                        number(t.count(FindingKind::NameDiffers)), backup_cell(t)});
    // Widths are known only once all rows are there, hence a pass of its own. They are display
    // widths, since a Japanese character takes two columns on a console and a count of bytes or
    // characters would leave the table ragged.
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
            // The last cell is not padded, so no filling trails the line. padded's flag is true
            // for the number cells alone: past the label column and outside the heading, which is
            // told by its address.
            line += last ? row[c] : padded(row[c], widths[c], c > 0 && &row != &rows.front());
        }
        table += line + "\n";
    }
    return table;
}

std::string finding_line(const TerminalReview& terminal, const Finding& finding) {
    return terminal.terminal.label + ": " + kind_text(finding.kind) + ": " + finding.detail;
}

std::string results_line(const std::filesystem::path& folder) {
    return "照合の結果: " + quoted_path(folder);
}

std::string cancelled_line() {
    return "中止しました。書き出し終えていないファイルは残していません";
}

std::vector<std::string> row_review_texts(const Review& review, const roster::RosterTable& table) {
    // Works in two rounds: the terminals that lack a row are gathered first, then each row's final
    // text is settled. A row left out comes before one that belongs on no terminal reviewed, that
    // before missing, and registered is what remains. Two kinds of row reference meet here:
    // roster_index and elsewhere_rows are positions in table.rows, while skipped_rows holds the
    // rows' numbers.
    const std::size_t rows = table.rows.size();
    std::vector<std::string> texts(rows);
    for (const TerminalReview& t : review.terminals)
        for (const Finding& f : t.findings)
            if (f.kind == FindingKind::Missing && f.roster_index && *f.roster_index < rows) {
                std::string& text = texts[*f.roster_index];
                // The word goes before the first terminal only: a row lacking on A and B gives
                // 未登録：A、B.
                text += (text.empty() ? kind_text(FindingKind::Missing) + "：" : "、") +
                        t.terminal.label;
            }
    std::vector<bool> elsewhere(rows, false);
    for (const std::size_t i : review.elsewhere_rows)
        if (i < rows) elsewhere[i] = true;
    // The skipped rows' numbers ascend as the rows do.
    auto skipped = review.skipped_rows.begin();
    // One forward walk through both lists. With skipped numbers 3 and 7, row 2 leaves the iterator
    // on 3, row 3 matches, and row 4 moves it to 7. A number out of order could be stepped over
    // and its row left unmarked.
    for (std::size_t i = 0; i < rows; ++i) {
        while (skipped != review.skipped_rows.end() && *skipped < table.rows[i].number) ++skipped;
        if (skipped != review.skipped_rows.end() && *skipped == table.rows[i].number)
            texts[i] = "照合していません";
        else if (elsewhere[i])
            texts[i] = "照合した端末の対象外";
        else if (texts[i].empty())
            texts[i] = "登録済み";
    }
    return texts;
}

std::string not_on_roster_line(const std::string& terminal, const Finding& finding) {
    std::string line =
        kind_text(finding.kind) + ": 端末 " + terminal + ": userId \"" + finding.user_id + "\"";
    if (!finding.terminal_name.empty()) line += "（" + finding.terminal_name + "）";
    return line;
}

std::string review_problems_title(std::size_t roster_problems, std::size_t leavers) {
    return roster::problems_title(roster_problems) + "、名簿にない登録（" + number(leavers) +
           " 件）";
}

std::string terminal_line(const TerminalReview& t) {
    std::string line = t.terminal.label + ": " + registered_label() + " " + number(t.registered);
    // Zero counts are left out, so a terminal without findings shows its registrations and the
    // backup's time alone. The list fixes the order of the kinds; one not listed would not be
    // told.
    for (const FindingKind kind :
         {FindingKind::NotOnRoster, FindingKind::Missing, FindingKind::NameDiffers,
          FindingKind::LeadingZero, FindingKind::UserIdNotation, FindingKind::Repeated,
          FindingKind::StaleBackup, FindingKind::NoBackup, FindingKind::Damaged})
        if (const std::size_t n = t.count(kind); n > 0)
            line += "、" + kind_text(kind) + " " + number(n);
    if (!t.backup_time.empty()) line += "（バックアップ " + t.backup_time + "）";
    return line;
}

std::string reviewed_status(const Review& review) {
    // all_match decides first. When it does not hold, both numbers can still be 0, since only
    // these two kinds are counted here; the other kinds are told by terminal_line.
    if (review.all_match()) return "照合しました：どの端末も名簿のとおりです。";
    std::size_t leavers = 0, missing = 0;
    for (const TerminalReview& t : review.terminals) {
        leavers += t.count(FindingKind::NotOnRoster);
        missing += t.count(FindingKind::Missing);
    }
    return "照合しました：名簿にない登録 " + number(leavers) + " 件、未登録 " + number(missing) +
           " 件。";
}

std::string reviewed_box_text(const Review& review, const std::filesystem::path& folder) {
    std::string text = reviewed_status(review) + "\n";
    // Appended piece by piece: g++ 12 at -O2 warns falsely (-Wrestrict) on
    // a literal + std::string in a loop.
    for (const TerminalReview& t : review.terminals) {
        // The break comes before each line: with the one that ends the status, the first gives the
        // blank line above the terminals.
        text += '\n';
        text += terminal_line(t);
    }
    text += "\n\n結果：";
    text += utf8_text(folder);
    return text;
}

std::string reviewed_box_title() { return "照合完了"; }

std::string reviewing_status() { return "端末と照合しています…"; }

std::string failed_status() { return "照合できませんでした。"; }

std::string failed_box_title() { return "照合失敗"; }

std::string failed_box_text() { return "端末と照合できませんでした。結果は書き出していません。"; }

std::string cancelled_status() { return "照合を中止しました。結果は書き出していません。"; }

std::string unknown_terminal_column(std::string_view column) {
    return "名簿の見出しに端末の列 \"" + std::string(column) + "\" がありません";
}

std::string no_user_id_column(const std::filesystem::path& roster_file) {
    return "名簿 " + quoted_path(roster_file) + " の見出しに userId の列がないため、照合できません";
}

std::string missing_backup_folder(const std::filesystem::path& folder) {
    return "バックアップのフォルダがありません: " + quoted_path(folder);
}

std::string unreadable_backup_folder(const std::filesystem::path& folder, std::string_view reason) {
    return "バックアップのフォルダを読めません: " + quoted_path(folder) + ": " +
           std::string(reason);
}

std::string no_terminal_found(const std::filesystem::path& folder) {
    return "端末のバックアップがありません: " + quoted_path(folder);
}

std::string folder_not_made(const std::filesystem::path& folder, std::string_view reason) {
    return "照合の結果のフォルダ " + quoted_path(folder) + " を作れません: " + std::string(reason);
}

// ResultFolder gives this reason to folder_not_made where the system offers none: the path is
// taken by something that is not a folder, or the numbered names have run out.
std::string file_in_the_way() { return "同じ名前のファイルがあります"; }

}  // namespace brinmoor::review
