#pragma once
// Which registrations a terminal's backup holds: its newest complete dated
// run (never one in progress or left incomplete), or else a plain export
// (out.csv and faces/) in the terminal's folder itself. Reads only.

#include <ctime>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "review/findings.h"

namespace brinmoor::review {

// A registration's texts, as views into the buffer read_backup was given or
// into its Backup's own store: valid while both are.
struct Registration {
    std::string_view person_id;
    std::string_view user_id;
    std::optional<std::string_view> name;  // none when neither the record nor a picture gives one
};

// A registration of out.csv, its own texts.
struct TableRow {
    std::string person_id;
    std::string user_id;
    std::optional<std::string> name;
};

struct Backup {
    BackupKind kind = BackupKind::None;
    std::filesystem::path folder;  // the run or the export folder
    std::string address;           // as the run records it; may be empty
    std::string time_label;        // "2026-12-16 03:00:00"
    std::optional<double> age_hours;
    bool names_from_pictures = false;
    std::vector<Registration> persons;  // in the terminal's list order
    // The texts the persons' views see that are not in the buffer: decoded
    // escapes, an export's table, names from pictures. A deque, so that a
    // text added never moves one viewed.
    std::deque<std::string> texts;
    // File names in the backup's faces/ (UTF-8), for the persons' faces.
    std::vector<std::string> pictures;
    // Why there is no usable backup, or how the one found is damaged.
    std::optional<std::string> problem;
    bool damaged = false;
};

// The terminal folder's backup as of `now`. Never throws for what it finds.
// `scratch` is a buffer kept from one terminal to the next, so that reading
// each one's mark takes no memory afresh; the Backup's persons view it, so
// they last until it is given to the next read.
[[nodiscard]] Backup read_backup(const std::filesystem::path& terminal_folder, std::time_t now,
                                 std::string& scratch);

// The personId and userId columns of out.csv's bytes, row by row; the name
// column when the table has one. Throws std::runtime_error when the header
// lacks personId or userId, or a quote is left open.
[[nodiscard]] std::vector<TableRow> parse_person_table(std::string_view bytes);

// The folders under `dir` that hold a dated run or a plain export, in byte
// order of their names; `dir` itself when it holds a plain export. Throws
// std::runtime_error naming the folder when it cannot be read.
[[nodiscard]] std::vector<std::filesystem::path> terminal_folders(const std::filesystem::path& dir);

// The name a face picture's file name gives for that userId: what lies
// between "<userId>_" and ".jpg" when exactly one of `pictures` is so named.
[[nodiscard]] std::optional<std::string> name_from_pictures(
    std::string_view user_id, const std::vector<std::string>& pictures);

// The backup's picture of a person: its file by userId and name, or the one
// picture named for its userId.
[[nodiscard]] std::optional<std::filesystem::path> face_path(const Backup& backup,
                                                             const Registration& person);

}  // namespace brinmoor::review
