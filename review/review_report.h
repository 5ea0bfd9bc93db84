#pragma once
// Every word the review says, for the console, the window, the CSV and the
// page alike: the fronts place these texts and write none of their own.
// Japanese only; a system's reason may follow a sentence.
//
// A text that holds an outside value (a label, a userId, a path) takes it as
// `placed` and puts it in as given, so that the page can hand it over
// escaped and the console and the window as it is.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "review/findings.h"
#include "roster/roster_table.h"

namespace brinmoor::review {

// The Japanese word of a kind, as review.csv's 区分 column gives it.
[[nodiscard]] std::string kind_text(FindingKind kind);

// ---- review.csv and the page's tables

// The columns of a finding: userId, 名簿の名前, 端末の名前, personId.
[[nodiscard]] std::vector<std::string> finding_columns();
// review.csv's header: 端末, 区分, then finding_columns().
[[nodiscard]] std::vector<std::string> csv_columns();

// ---- review.html

// The page's title and heading: 端末と名簿の照合.
[[nodiscard]] std::string page_title();
// Under the heading: 名簿 <roster>・端末 2 台・照合 <time>.
[[nodiscard]] std::string page_subtitle(std::string_view placed_roster, std::size_t terminals,
                                        std::string_view placed_time);
// The rows left out, counted, with why: 照合しなかった名簿の行: 2 行（…）
[[nodiscard]] std::string skipped_rows_note(std::size_t rows);
// A terminal's heading: 端末 <label>.
[[nodiscard]] std::string terminal_heading(std::string_view placed_label);
// The counts' labels besides the kinds': 登録, 名簿の対象.
[[nodiscard]] std::string registered_label();
[[nodiscard]] std::string on_roster_label();
// The backup compared: バックアップ <time>（1.5 時間前）・フォルダ <name>, or
// ・書き出しフォルダ <name> for a plain export; the age when known.
[[nodiscard]] std::string backup_line(const TerminalReview& terminal, std::string_view placed_time,
                                      std::string_view placed_folder);
// A backup finding's note: 記録なし: 使えるバックアップがありません（<detail>）,
// バックアップ損傷: 照合していません（<detail>）, 古いバックアップ: <detail>;
// empty for the other kinds.
[[nodiscard]] std::string backup_note(FindingKind kind, std::string_view placed_detail);
// That the names were read from the pictures' file names, and what that loses.
[[nodiscard]] std::string names_from_pictures_note();
// A terminal without findings: 名簿と一致しています.
[[nodiscard]] std::string matched_text();
// A section's title: 名簿にない登録（退職者など） and the like, for the kinds
// that list registrations or rows; empty for the backup's own kinds.
[[nodiscard]] std::string section_title(FindingKind kind);
// A title with its count: <title>（3 件）.
[[nodiscard]] std::string counted(std::string_view title, std::size_t count);
// The picture column's heading: 写真.
[[nodiscard]] std::string picture_heading();
// A name the roster or the terminal does not give: （なし）.
[[nodiscard]] std::string no_name_text();
// Beside a 先頭の0 or userId の表記 finding's userId: （名簿では <roster's
// userId>）, and for an exponent form that its digits are lost.
[[nodiscard]] std::string roster_user_id_note(const Finding& finding,
                                              std::string_view placed_user_id);
// A finding's userId cell in review.csv: the terminal's userId, and for
// userId の表記 the roster's after it, since both are the finding.
[[nodiscard]] std::string user_id_cell(const Finding& finding);
// Under a section cut short: ほか 1234 件は review.csv にあります（全 1534 件）.
[[nodiscard]] std::string more_rows_note(std::size_t shown, std::size_t total);

// ---- the console

// The console's table: a header, then per terminal its label, registrations,
// 名簿にない, 未登録, 名前が違う and the backup's time (or what is wrong with
// it), aligned by display width; a label's control characters are shown as
// "?", so that no cell can break a line. Every line ends in "\n".
[[nodiscard]] std::string review_table(const Review& review);
// A backup finding on one line: <label>: 記録なし: <detail>.
[[nodiscard]] std::string finding_line(const TerminalReview& terminal, const Finding& finding);
// Where the results are: 照合の結果: '<folder>'.
[[nodiscard]] std::string results_line(const std::filesystem::path& folder);
// A review stopped on the console.
[[nodiscard]] std::string cancelled_line();

// ---- the converter window

// Per roster row (as RosterTable::rows), its review cell: 照合していません for
// a row left out, 照合した端末の対象外 for a row that belongs on none of the
// terminals reviewed, 登録済み, or 未登録：<the terminals that lack it, by 、>.
[[nodiscard]] std::vector<std::string> row_review_texts(const Review& review,
                                                        const roster::RosterTable& table);
// A registration on no roster row, for the problem list:
// 名簿にない: 端末 <label>: userId "2001"（<terminal's name>）.
[[nodiscard]] std::string not_on_roster_line(const std::string& terminal, const Finding& finding);
// The problem list's heading: the roster's (roster::problems_title), then
// 、名簿にない登録（1 件）.
[[nodiscard]] std::string review_problems_title(std::size_t roster_problems, std::size_t leavers);
// A terminal's counts on one line: <label>: 登録 3、未登録 1（バックアップ <time>）.
[[nodiscard]] std::string terminal_line(const TerminalReview& terminal);
// The status after a review: every terminal as the roster says, or the
// leavers and the missing counted.
[[nodiscard]] std::string reviewed_status(const Review& review);
// The results box: the status, each terminal's line, and the folder written.
[[nodiscard]] std::string reviewed_box_text(const Review& review,
                                            const std::filesystem::path& folder);
[[nodiscard]] std::string reviewed_box_title();
// The status line while it runs.
[[nodiscard]] std::string reviewing_status();
// A review that failed or was cancelled: the status line, the box's title and text.
[[nodiscard]] std::string failed_status();
[[nodiscard]] std::string failed_box_title();
[[nodiscard]] std::string failed_box_text();
[[nodiscard]] std::string cancelled_status();

// ---- refusals

// A terminal column the roster's header lacks.
[[nodiscard]] std::string unknown_terminal_column(std::string_view column);
// A roster whose header has no userId column: nothing could be compared.
[[nodiscard]] std::string no_user_id_column(const std::filesystem::path& roster_file);
// A backup folder that is not there, or cannot be read (`reason` after it).
[[nodiscard]] std::string missing_backup_folder(const std::filesystem::path& folder);
[[nodiscard]] std::string unreadable_backup_folder(const std::filesystem::path& folder,
                                                   std::string_view reason);
// A backup folder that holds no terminal's backup.
[[nodiscard]] std::string no_terminal_found(const std::filesystem::path& folder);
// The results' folder that cannot be made, the system's reason after it.
[[nodiscard]] std::string folder_not_made(const std::filesystem::path& folder,
                                          std::string_view reason);
// The reason for a results' folder whose name a file already has.
[[nodiscard]] std::string file_in_the_way();

}  // namespace brinmoor::review
