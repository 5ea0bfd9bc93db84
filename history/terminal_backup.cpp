/*
 * Finds the registrations a terminal's folder holds. Dated runs are tried from the newest back
 * until one has a complete record; a plain out.csv is turned to only when there is no dated run at
 * all. Persons and pictures are views, into the caller's buffer or the result's own texts, so both
 * must outlive them. Names the backup lacks are then looked for among its pictures, which also
 * decides how face_path finds a picture later.
 */
#include "history/terminal_backup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>

#include "core/export/face_image.h"
#include "core/files/quoted_path.h"
#include "core/files/utf8_path.h"
#include "core/table/person_rows.h"
#include "core/text/local_time.h"
#include "core/text/sha256.h"
#include "history/face_names.h"
#include "history/manifest.h"
#include "history/run_file.h"
#include "history/run_history.h"

namespace brinmoor::history {

namespace fs = std::filesystem;

namespace {

// A registration table larger than this is not read.
constexpr std::uintmax_t max_table_bytes = std::uintmax_t{1} << 30;

// The bytes of a plain file; none, with `why` said, when it is missing, too
// large or cannot be read.
std::optional<std::string> file_bytes(const fs::path& file, std::string& why) {
    std::error_code ec;
    // Looks at the entry itself, not at a link's target, so a linked table is refused; a failed
    // look-up is not regular either.
    if (fs::symlink_status(file, ec).type() != fs::file_type::regular) {
        why = quoted_path(file) + " がありません";
        return std::nullopt;
    }
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > max_table_bytes) {
        why = quoted_path(file) + " を読めません";
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // Also fails for a file that did not open or that shrank after it was sized, as fewer bytes
    // come than were asked for.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) {
        why = quoted_path(file) + " を読めません";
        return std::nullopt;
    }
    return bytes;
}

// The run's out.csv against its manifest: a run whose manifest does not read
// back, or whose out.csv is not the one it lists, is damaged. Only out.csv's
// line is taken; --verify checks the rest.
std::optional<std::string> manifest_fault(const fs::path& run) {
    const fs::path manifest = run / manifest_name;
    std::optional<Sha256Digest> listed;
    try {
        listed = listed_digest(run, "out.csv");
    } catch (const ManifestError& e) {
        return quoted_path(manifest) + " から out.csv の値を読めません: " + e.what();
    }
    if (!listed) return std::nullopt;  // a run made before manifests
    std::error_code ec;
    const auto digest = run_file_digest(run / "out.csv", ec);
    if (!digest) return quoted_path(run / "out.csv") + " を読めません";
    if (*digest != *listed)
        return quoted_path(run / "out.csv") + " が " + quoted_path(manifest) + " と一致しません";
    return std::nullopt;
}

// Newest first: a run in progress or incomplete has no record and is passed over.
std::optional<TerminalBackup> newest_dated_run(const std::vector<fs::path>& runs, std::time_t now,
                                               std::string& buffer) {
    // Relies on runs being oldest first. Each try overwrites buffer, so the loop returns at the
    // first record accepted, before another read ends its views.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        std::optional<RunPersons> record = completed_run_persons(*run, buffer);
        if (!record) continue;
        TerminalBackup backup;
        backup.kind = BackupKind::DatedRun;
        backup.folder = *run;
        backup.address = std::move(record->address);
        backup.persons = std::move(record->persons);
        backup.pictures = std::move(record->pictures);
        // Moving a deque leaves its strings in place, so views of decoded texts stay valid; a copy
        // would leave them pointing at the old strings.
        backup.texts = std::move(record->texts);
        const std::string name = utf8_text(run->filename());
        backup.time_label = run_start_label(name).value_or(name);
        backup.age_hours = run_age_hours(name, now);
        // A damaged run is still the answer, persons included: no older run is tried in its place.
        if (auto fault = manifest_fault(*run)) {
            backup.damaged = true;
            backup.problem = std::move(fault);
        }
        return backup;
    }
    return std::nullopt;
}

std::string time_label(std::time_t t) {
    const std::tm local = local_time(t);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0: 126 and 11 print as 2026-12.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// None means there is no plain out.csv; one that is there but cannot be read comes back as kind
// None with its problem.
std::optional<TerminalBackup> plain_export(const fs::path& folder, std::time_t now) {
    const fs::path table = folder / "out.csv";
    std::error_code ec;
    if (fs::symlink_status(table, ec).type() != fs::file_type::regular) return std::nullopt;
    TerminalBackup backup;
    backup.kind = BackupKind::PlainExport;
    backup.folder = folder;
    std::string why;
    const auto bytes = file_bytes(table, why);
    try {
        if (!bytes) throw std::runtime_error(why);
        for (PersonRow& row : read_person_rows(*bytes)) {
            PersonView person;
            // The rows are gone after the loop, so each text moves into the deque first and the
            // view is taken of its new place.
            person.person_id = backup.texts.emplace_back(std::move(row.person_id));
            person.user_id = backup.texts.emplace_back(std::move(row.user_id));
            if (row.name) person.name = backup.texts.emplace_back(std::move(*row.name));
            backup.persons.push_back(person);
        }
    } catch (const std::exception& e) {
        backup.kind = BackupKind::None;
        backup.persons.clear();
        backup.problem = quoted_path(table) + ": " + e.what();
        return backup;
    }
    const auto written = fs::last_write_time(table, ec);
    // Without a file time the persons are still given, with an empty label and no age. A table
    // written 5400 seconds before now is 1.5 hours old.
    if (!ec) {
        const auto system = std::chrono::file_clock::to_sys(written);
        const std::time_t t = std::chrono::system_clock::to_time_t(system);
        backup.time_label = time_label(t);
        backup.age_hours = std::difftime(now, t) / 3600.0;
    }
    for (std::string& name : face_names(folder / "faces"))
        backup.pictures.push_back(backup.texts.emplace_back(std::move(name)));
    return backup;
}

// Names for the persons the record gives none, from the pictures.
void fill_names(TerminalBackup& backup) {
    for (PersonView& p : backup.persons) {
        if (p.name) continue;
        if (auto name = name_from_faces(p.user_id, backup.pictures))
            p.name = backup.texts.emplace_back(std::move(*name));
        // Set even when no picture gave a name: one person without a recorded name makes face_path
        // search the pictures for everyone in this backup.
        backup.names_from_pictures = true;
    }
}

}  // namespace

TerminalBackup read_terminal_backup(const fs::path& terminal_folder, std::time_t now,
                                    std::string& buffer) {
    std::error_code ec;
    if (!fs::is_directory(terminal_folder, ec)) {
        TerminalBackup none;
        none.problem = quoted_path(terminal_folder) + " がありません";
        return none;
    }
    const std::vector<fs::path> runs = dated_run_folders(terminal_folder);
    std::optional<TerminalBackup> backup = newest_dated_run(runs, now, buffer);
    // An out.csv beside dated runs is not used, even if none of them is complete; the problem text
    // below keeps the two cases apart.
    if (!backup && runs.empty()) backup = plain_export(terminal_folder, now);
    if (!backup) {
        TerminalBackup none;
        none.problem = !runs.empty()
                           ? quoted_path(terminal_folder) + " に完了した書き出しがありません"
                           : quoted_path(terminal_folder) + " に書き出しがありません";
        return none;
    }
    if (backup->kind != BackupKind::None) fill_names(*backup);
    return std::move(*backup);
}

// With recorded names the path is only built, not checked to exist; otherwise it is sought in the
// picture list and may be none.
std::optional<fs::path> face_path(const TerminalBackup& backup, const PersonView& person) {
    const fs::path faces = backup.folder / "faces";
    if (person.name && !backup.names_from_pictures)
        return faces / utf8_path(face_file_name(person.user_id, *person.name));
    return face_of_user(faces, person.user_id, backup.pictures);
}

}  // namespace brinmoor::history
