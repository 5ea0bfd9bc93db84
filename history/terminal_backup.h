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

#include "history/run_persons.h"

namespace brinmoor::history {

// How a terminal's registrations were read.
enum class BackupKind {
    None,        // nothing usable
    DatedRun,    // its newest complete dated run
    PlainExport  // out.csv and faces/ as an export writes them
};

// Its persons view the buffer given to read_terminal_backup and its own
// texts: it moves, never copies, so that the views stay valid.
struct TerminalBackup {
    BackupKind kind = BackupKind::None;
    std::filesystem::path folder;  // the run or the export folder
    std::string address;           // as the run records it; may be empty
    std::string time_label;        // "2026-12-16 03:00:00": the run's start, or out.csv's time
    std::optional<double> age_hours;
    // The backup recorded no names: they were read from its pictures' names,
    // which may have lost characters that a file name cannot hold.
    bool names_from_pictures = false;
    std::vector<PersonView> persons;  // in the terminal's list order
    std::deque<std::string> texts;
    // Picture file names (UTF-8, byte order): the run's record of them, or the
    // export's faces/; only where a person's name or picture is found by them.
    std::vector<std::string_view> pictures;
    // Why there is no usable backup, or how the one found is damaged (Japanese).
    std::optional<std::string> problem;
    // Its out.csv is not the one its manifest lists: it may hold anyone.
    bool damaged = false;

    TerminalBackup() = default;
    TerminalBackup(TerminalBackup&&) = default;
    TerminalBackup& operator=(TerminalBackup&&) = default;
};

// The terminal folder's backup as of `now`. Never throws for what it finds.
// `buffer` is kept from one terminal to the next, so that reading each
// one's record takes no memory afresh; the persons view it, so they last
// until it is given to the next read.
[[nodiscard]] TerminalBackup read_terminal_backup(const std::filesystem::path& terminal_folder,
                                                  std::time_t now, std::string& buffer);

// The backup's picture of a person: its file by userId and name, or the one
// picture named for its userId where the names came from the pictures.
[[nodiscard]] std::optional<std::filesystem::path> face_path(const TerminalBackup& backup,
                                                             const PersonView& person);

}  // namespace brinmoor::history
