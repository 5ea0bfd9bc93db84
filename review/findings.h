#pragma once
// The review's types: what is compared, what was found and what was written.
// Every part of the review includes this, never the entry points of review.h.

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/terminal_backup.h"
#include "roster/roster_convert.h"

namespace brinmoor::review {

// What a line of review.csv says, as its 区分 column gives it.
enum class FindingKind {
    NotOnRoster,  // 名簿にない: registered on the terminal, not on the roster for it
    Missing,      // 未登録: on the roster for the terminal, not registered
    NameDiffers,  // 名前が違う: the same userId with another name
    LeadingZero,  // 先頭の0: the userIds match only with leading zeros dropped on one side
    // userId の表記: the userIds match only as meant (blanks around one, its
    // full-width digits), or the roster's is in Excel's exponent form, which
    // lost its digits; never imported.
    UserIdNotation,
    Repeated,     // 重複登録: a userId registered more than once on the terminal
    StaleBackup,  // 古いバックアップ: the backup used is older than the limit
    NoBackup,     // 記録なし: no backup that could be used
    Damaged,      // バックアップ損傷: the newest complete run does not match its manifest
};

// One terminal to review.
struct TerminalSpec {
    // As the findings name it: the address as given, or the folder's name
    // when the terminals were found in the backup folder.
    std::string label;
    // Its folder in the backup folder (dated runs, or a plain export).
    std::filesystem::path folder;
    // The words a roster's terminal cell may name it by: its address, its
    // folder's name, its sites. Compared exactly, after blanks around them.
    std::vector<std::string> keys;
    // Found in the backup folder rather than given: the address its newest
    // run records becomes its label.
    bool found_in_folder = false;
};

struct ReviewOptions {
    std::vector<TerminalSpec> terminals;  // in the order the findings give them
    // The roster column whose cell lists, separated by ";", the terminals a
    // row belongs on (an empty cell: every terminal); none: every terminal.
    std::optional<std::string> terminal_column;
    // A backup older than this is listed as stale.
    std::optional<double> max_age_hours;
    std::time_t now = 0;
    // How the import files are made: the same options as the roster converter's.
    roster::ConvertOptions convert;
};

struct Finding {
    FindingKind kind = FindingKind::NoBackup;
    // The terminal's userId for a finding about a registration, the roster's
    // for 未登録; empty for a finding about the backup itself.
    std::string user_id;
    std::string roster_name;
    // As the backup records it; empty when it records none.
    std::string terminal_name;
    std::string person_id;
    // For 先頭の0 and userId の表記, the roster's userId as written (the
    // terminal's is user_id, empty when none could be told); for a backup
    // finding, the reason.
    std::string detail;
    // The row in the roster table (an index into RosterTable::rows), when the
    // finding is about one.
    std::optional<std::size_t> roster_index;
    // The backup's picture of the registration, when it has one.
    std::optional<std::filesystem::path> face;
};

using history::BackupKind;

struct TerminalReview {
    TerminalSpec terminal;
    BackupKind backup = BackupKind::None;
    std::filesystem::path backup_folder;  // the run or the export folder used
    // "2026-12-16 03:00:00": the run's start, or the export's out.csv time.
    std::string backup_time;
    std::optional<double> age_hours;
    // The backup recorded no names: they were read from its picture names,
    // which may have lost characters that a file name cannot hold.
    bool names_from_pictures = false;
    std::size_t registered = 0;
    std::size_t on_roster = 0;  // roster rows that belong on this terminal
    // Terminal findings first (stale, none, damaged), then in roster order,
    // then in the terminal's list order.
    std::vector<Finding> findings;

    [[nodiscard]] std::size_t count(FindingKind kind) const;
};

struct Review {
    std::filesystem::path roster_file;
    std::vector<TerminalReview> terminals;  // in the order given
    // Roster rows left out of the comparison: no userId, a cell count unlike
    // the header's, or the userId of an earlier row (their row numbers).
    std::vector<std::size_t> skipped_rows;
    // Roster rows (indices into RosterTable::rows) compared but, by the
    // terminal column, on none of the terminals reviewed.
    std::vector<std::size_t> elsewhere_rows;

    [[nodiscard]] bool all_match() const;
};

// The stages a review goes through, for a progress display.
enum class Stage {
    Comparing,  // done/total: terminals
    Writing,    // done/total: rows of the import files, then the pages
};

// Called on the reviewing thread; returning false cancels.
using Progress = std::function<bool(Stage stage, std::size_t done, std::size_t total)>;

// The names of the files a review writes besides its import files.
inline constexpr const char* review_csv_name = "review.csv";
inline constexpr const char* review_page_name = "review.html";

// What write_review wrote.
struct WrittenReview {
    std::filesystem::path folder;
    std::filesystem::path csv;
    std::filesystem::path page;
    struct Import {
        std::string terminal;  // its label
        std::filesystem::path file;
        roster::ConvertSummary summary;
    };
    std::vector<Import> imports;
};

}  // namespace brinmoor::review
