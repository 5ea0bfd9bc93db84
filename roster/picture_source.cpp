#include "roster/picture_source.h"

#include "core/export/face_image.h"
#include "core/files/utf8_path.h"

namespace brinmoor::roster {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Where a device name may begin: after a slash, or after a colon as in
// C:NUL or NUL: itself.
bool ends_part(char c) { return is_separator(c) || c == ':'; }

// Whether one part of a path is a name Windows takes for a device whatever
// folder it is in: CON, PRN, AUX, NUL, COM1..9, LPT1..9 (the digits ¹ ² ³
// too), CONIN$ and CONOUT$, before any extension or trailing blanks.
bool is_device_name(std::string_view part) {
    std::size_t end = part.find('.');
    if (end == std::string_view::npos) end = part.size();
    std::string_view base = part.substr(0, end);
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    std::string name;
    for (char c : base) name += upper(c);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (name == device) return true;
    if (name.size() < 4 || !(name.starts_with("COM") || name.starts_with("LPT"))) return false;
    const std::string_view digit = std::string_view(name).substr(3);
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
           digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

bool is_forbidden_path(std::string_view name) {
    // \\server\share, //server/share, \\?\ and \\.\ in any mix of slashes,
    // and the NT form \??\ that reaches the same.
    if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1])) return true;
    if (name.size() >= 4 && is_separator(name[0]) && name[1] == '?' && name[2] == '?' &&
        is_separator(name[3]))
        return true;
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = start;
        while (end < name.size() && !ends_part(name[end])) ++end;
        if (is_device_name(name.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

PicturePlace picture_place(const RosterRow& row, const RosterColumns& columns,
                           const std::filesystem::path& roster_folder) {
    if (const std::string_view name = cell(row, columns.picture); !name.empty()) {
        // Checked before the name becomes a path: nothing may reach the system.
        if (is_forbidden_path(name)) return {utf8_path(name), ProblemKind::NetworkPath};
        const std::filesystem::path path = utf8_path(name);
        return {path.is_absolute() ? path : roster_folder / path, std::nullopt};
    }
    // As an export names its pictures; face_file_name keeps the name in its folder.
    const std::string_view user_id = cell(row, columns.user_id);
    if (user_id.empty() || !columns.name) return {{}, ProblemKind::NoPictureName};
    return {face_file_path(roster_folder / "faces", user_id, cell(row, columns.name)), std::nullopt};
}

}  // namespace brinmoor::roster
