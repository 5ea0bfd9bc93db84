#include "review/backup_source.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <system_error>

#include "core/export/face_image.h"
#include "core/files/quoted_path.h"
#include "core/files/utf8_path.h"
#include "core/json/json.h"
#include "core/text/sha256.h"
#include "history/manifest.h"
#include "history/plain_folder.h"
#include "history/run_history.h"
#include "history/run_marker.h"

namespace brinmoor::review {

namespace fs = std::filesystem;

namespace {

// A registration table larger than this is not read.
constexpr std::uintmax_t max_table_bytes = std::uintmax_t{1} << 30;

std::optional<std::string> file_bytes(const fs::path& file, std::string& why) {
    std::error_code ec;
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
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) {
        why = quoted_path(file) + " を読めません";
        return std::nullopt;
    }
    return bytes;
}

std::vector<std::string> names_in(const fs::path& faces) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(faces, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->symlink_status(ec).type() != fs::file_type::regular) continue;
        names.push_back(utf8_text(it->path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Appends the bytes of a plain file from `offset` on to `out`, at most
// `limit` of them (the rest of the file when 0), and gives its size; false
// when it is missing or cannot be read.
bool append_file_part(const fs::path& file, std::uintmax_t offset, std::size_t limit,
                      std::string& out, std::uintmax_t& size) {
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() != fs::file_type::regular) return false;
    size = fs::file_size(file, ec);
    if (ec || size > max_table_bytes) return false;
    offset = std::min(offset, size);
    std::size_t length = static_cast<std::size_t>(size - offset);
    if (limit > 0) length = std::min(length, limit);
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    const std::size_t at = out.size();
    out.resize(at + length);
    return static_cast<bool>(in.read(out.data() + at, static_cast<std::streamsize>(length)));
}

// The SHA-256 of a plain file, read a piece at a time; none when it is
// missing or cannot be read.
std::optional<Sha256Digest> file_digest(const fs::path& file) {
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() != fs::file_type::regular) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    Sha256 digest;
    std::vector<char> piece(64 * 1024);
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        digest.update(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())));
    }
    if (in.bad()) return std::nullopt;
    return digest.finish();
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t skip_blanks(std::string_view t, std::size_t i) {
    while (i < t.size() && blank(t[i])) ++i;
    return i;
}

// The end of the JSON value that starts at `i`, or npos when the text ends
// before it does. Strings are skipped whole, their escapes included, so
// brackets inside them never count. Byte by byte: the record of a run's
// pictures is most of its mark.
std::size_t value_end(std::string_view t, std::size_t i) {
    if (i >= t.size()) return std::string_view::npos;
    const char* p = t.data();
    const std::size_t n = t.size();
    const auto string_end = [&](std::size_t at) {
        for (++at; at < n; ++at) {
            if (p[at] == '\\') ++at;
            else if (p[at] == '"') return at + 1;
        }
        return std::string_view::npos;
    };
    if (p[i] == '"') return string_end(i);
    if (p[i] != '{' && p[i] != '[') {
        while (i < n && p[i] != ',' && p[i] != '}' && p[i] != ']' && !blank(p[i])) ++i;
        return i;
    }
    std::size_t depth = 0;
    for (std::size_t at = i; at < n; ++at) {
        const char c = p[at];
        if (c == '"') {
            at = string_end(at);
            if (at == std::string_view::npos) return at;
            --at;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) return at + 1;
        }
    }
    return std::string_view::npos;
}

// The top-level members of a run's mark as text, as far as `t` holds them
// and up to the member `stop_at`: `cut` names the member whose value the
// text ends in (or the one stopped at), empty when the object closes. None
// for a text that is not the start of one object of members.
struct MarkerMembers {
    std::map<std::string, std::string_view, std::less<>> members;
    std::string cut;
};

std::optional<MarkerMembers> marker_members(std::string_view t, bool whole,
                                            std::string_view stop_at = {}) {
    MarkerMembers found;
    std::size_t i = skip_blanks(t, 0);
    if (i >= t.size() || t[i] != '{') return std::nullopt;
    ++i;
    for (;;) {
        i = skip_blanks(t, i);
        if (i >= t.size()) return std::nullopt;
        if (t[i] == '}' && found.members.empty()) break;
        if (t[i] != '"') return std::nullopt;
        const std::size_t key_end = value_end(t, i);
        if (key_end == std::string_view::npos) return std::nullopt;
        std::string key(t.substr(i + 1, key_end - i - 2));
        i = skip_blanks(t, key_end);
        if (i >= t.size() || t[i] != ':') return std::nullopt;
        const std::size_t start = skip_blanks(t, i + 1);
        // The member asked for ends the reading: its value is the rest.
        if (!stop_at.empty() && key == stop_at && start < t.size()) {
            found.members[key] = t.substr(start);
            found.cut = std::move(key);
            return found;
        }
        const std::size_t end = value_end(t, start);
        if (end == std::string_view::npos) {
            if (whole || start >= t.size()) return std::nullopt;
            found.members[key] = t.substr(start);
            found.cut = std::move(key);
            return found;
        }
        found.members[std::move(key)] = t.substr(start, end - start);
        i = skip_blanks(t, end);
        if (i >= t.size()) return std::nullopt;
        if (t[i] == '}') break;
        if (t[i] != ',') return std::nullopt;
        ++i;
    }
    if (skip_blanks(t, i + 1) != t.size()) return std::nullopt;
    return found;
}

const std::string* text_member(const json::Value& object, std::string_view name) {
    const json::Value* v = object.find(name);
    return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

// A JSON string token's text: a view of it as it stands when it has no
// escape (the mark's writer escapes only what must be), else decoded by the
// JSON reader into `texts`.
std::optional<std::string_view> string_text(std::string_view token, std::deque<std::string>& texts) {
    if (token.size() < 2 || token.front() != '"') return std::nullopt;
    const std::string_view inner = token.substr(1, token.size() - 2);
    if (inner.find('\\') == std::string_view::npos) return inner;
    json::Value value = json::parse(token);
    return texts.emplace_back(std::move(value.as_string()));
}

// The persons of the mark's list, each object's personId, userId and name,
// read straight from the text as views of it: a list of ten thousand as a
// tree of values, or as texts of their own, would cost far more than the
// comparison. False for a list that is not objects with personId and userId
// texts.
bool read_person_list(std::string_view t, Backup& backup) {
    std::vector<Registration>& persons = backup.persons;
    persons.clear();
    // A person takes some 60 to 100 bytes of the list: room for all at once.
    persons.reserve(t.size() / 64);
    std::size_t i = skip_blanks(t, 0);
    if (i >= t.size() || t[i] != '[') return false;
    i = skip_blanks(t, i + 1);
    if (i < t.size() && t[i] == ']') return true;
    for (;;) {
        if (i >= t.size() || t[i] != '{') return false;
        Registration r;
        bool has_id = false, has_user = false;
        i = skip_blanks(t, i + 1);
        while (i < t.size() && t[i] != '}') {
            const std::size_t key_end = value_end(t, i);
            if (t[i] != '"' || key_end == std::string_view::npos) return false;
            const std::string_view key = t.substr(i + 1, key_end - i - 2);
            i = skip_blanks(t, key_end);
            if (i >= t.size() || t[i] != ':') return false;
            const std::size_t start = skip_blanks(t, i + 1);
            const std::size_t end = value_end(t, start);
            if (end == std::string_view::npos) return false;
            const std::string_view value = t.substr(start, end - start);
            if (value.starts_with('"') && (key == "personId" || key == "userId" || key == "name")) {
                const auto text = string_text(value, backup.texts);
                if (!text) return false;
                if (key == "personId") {
                    r.person_id = *text;
                    has_id = true;
                } else if (key == "userId") {
                    r.user_id = *text;
                    has_user = true;
                } else {
                    r.name = *text;
                }
            }
            i = skip_blanks(t, end);
            if (i < t.size() && t[i] == ',') i = skip_blanks(t, i + 1);
        }
        if (i >= t.size() || !has_id || !has_user) return false;
        persons.push_back(r);
        i = skip_blanks(t, i + 1);
        if (i < t.size() && t[i] == ']') return true;
        if (i >= t.size() || t[i] != ',') return false;
        i = skip_blanks(t, i + 1);
    }
}

// Whether the last bytes of a mark close it: "]}" after its last list, or
// its round ("\"round\": 12}"), blanks around them.
bool marker_ends_whole(std::string_view tail) {
    while (!tail.empty() && blank(tail.back())) tail.remove_suffix(1);
    if (!tail.ends_with('}')) return false;
    tail.remove_suffix(1);
    while (!tail.empty() && blank(tail.back())) tail.remove_suffix(1);
    if (tail.ends_with(']')) return true;
    const std::size_t digits = tail.find_last_not_of("0123456789");
    if (digits == std::string_view::npos || digits + 1 == tail.size()) return false;
    tail = tail.substr(0, digits + 1);
    while (!tail.empty() && blank(tail.back())) tail.remove_suffix(1);
    return tail.ends_with("\"round\":");
}

// The mark is read as far as its persons, in pieces of growing size: the
// record of its pictures, which follows them and is most of it, only where a
// person's name must come from the pictures' names.
constexpr std::size_t first_marker_piece = 512 * 1024;

// The persons of the run marked complete (and its pictures' names where a
// person's name must come from them); none when the run has no mark whose
// persons read back, and the run then counts as incomplete.
std::optional<Backup> marked_run(const fs::path& run, std::string& text) {
    const fs::path file = run / history::run_marker_name;
    text.clear();
    std::uintmax_t size = 0;
    std::optional<MarkerMembers> found;
    for (std::size_t piece = first_marker_piece;; piece *= 2) {
        const std::size_t before = text.size();
        if (!append_file_part(file, before, piece, text, size) ||
            (text.size() == before && before < size))
            return std::nullopt;
        const bool whole = text.size() >= size;
        found = marker_members(text, whole, "pictures");
        if (!found) {
            if (whole) return std::nullopt;
            continue;
        }
        const bool persons_read = found->members.contains("persons") && found->cut != "persons";
        if (whole || (persons_read && found->members.contains("pictures"))) break;
    }
    // Read as far as the pictures, the mark must still end as a whole one
    // does, in its round or its last list: one cut short is no mark.
    if (found->cut == "pictures") {
        std::string tail;
        std::uintmax_t ignored = 0;
        if (text.size() >= size)
            tail = text.substr(text.size() > 64 ? text.size() - 64 : 0);
        else if (!append_file_part(file, size > 64 ? size - 64 : 0, 0, tail, ignored))
            return std::nullopt;
        if (!marker_ends_whole(tail)) return std::nullopt;
    }
    // A mark whose persons come after its pictures is read whole.
    if (!found->members.contains("persons") || found->cut == "persons") {
        if (text.size() < size && !append_file_part(file, text.size(), 0, text, size))
            return std::nullopt;
        found = marker_members(text, true);
        if (!found) return std::nullopt;
    }
    const auto persons = found->members.find("persons");
    const auto pictures = found->members.find("pictures");
    if (persons == found->members.end() || !persons->second.starts_with("[") ||
        pictures == found->members.end() || !pictures->second.starts_with("["))
        return std::nullopt;
    Backup backup;
    try {
        if (const auto address = found->members.find("address");
            address != found->members.end() && found->cut != "address") {
            const json::Value value = json::parse(address->second);
            if (value.is_string()) backup.address = value.as_string();
        }
        if (!read_person_list(persons->second, backup)) return std::nullopt;
        const bool unnamed = std::any_of(backup.persons.begin(), backup.persons.end(),
                                         [](const Registration& r) { return !r.name; });
        if (unnamed) {
            if (!append_file_part(file, text.size(), 0, text, size)) return std::nullopt;
            const auto all = marker_members(text, true);
            if (!all) return std::nullopt;
            // The buffer grew: the persons are read again from where it is now.
            backup.texts.clear();
            if (!read_person_list(all->members.at("persons"), backup)) return std::nullopt;
            const json::Value files = json::parse(all->members.at("pictures"));
            for (const json::Value& p : files.as_array())
                if (const std::string* name = text_member(p, "file")) backup.pictures.push_back(*name);
            std::sort(backup.pictures.begin(), backup.pictures.end());
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return backup;
}

// Names for the persons the record gives none, from the pictures.
void fill_names(Backup& backup) {
    for (Registration& p : backup.persons) {
        if (p.name) continue;
        if (auto name = name_from_pictures(p.user_id, backup.pictures))
            p.name = backup.texts.emplace_back(std::move(*name));
        backup.names_from_pictures = true;
    }
}

// The run's out.csv against its manifest: a run whose manifest does not read
// back, or whose out.csv is not the one it lists, is damaged.
// out.csv's digest in a manifest's text, looked for from its end; none when
// no whole line of `text` gives it. `whole`: the text starts at the file's
// start, so its first line is whole too.
std::optional<Sha256Digest> listed_table_digest(std::string_view text, bool whole) {
    std::optional<Sha256Digest> listed;
    std::string_view rest = text;
    if (!whole) {
        const std::size_t first_end = rest.find('\n');
        rest = first_end == std::string_view::npos ? std::string_view() : rest.substr(first_end + 1);
    }
    while (!rest.empty() && !listed) {
        if (rest.back() == '\n') rest.remove_suffix(1);
        const std::size_t start = rest.rfind('\n') + 1;  // 0 when there is none
        std::string_view line = rest.substr(start);
        rest = rest.substr(0, start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.size() == 64 + 2 + 7 && line.substr(64, 1) == " " &&
            (line[65] == ' ' || line[65] == '*') && line.substr(66) == "out.csv")
            listed = digest_from_hex(line.substr(0, 64));
    }
    return listed;
}

// The size of the end of a manifest read first: out.csv's line is the last
// (the manifest is sorted by path), so the rest is read only if it is not there.
constexpr std::size_t manifest_tail = 4096;

// Only out.csv's line is taken of the manifest; --verify checks the rest.
std::optional<std::string> manifest_fault(const fs::path& run) {
    const fs::path manifest = run / history::manifest_name;
    std::error_code ec;
    if (fs::symlink_status(manifest, ec).type() == fs::file_type::not_found)
        return std::nullopt;  // a run made before manifests
    std::uintmax_t size = 0;
    std::optional<Sha256Digest> listed;
    std::string text;
    if (fs::file_size(manifest, ec) > manifest_tail && !ec &&
        append_file_part(manifest, fs::file_size(manifest, ec) - manifest_tail, 0, text, size))
        listed = listed_table_digest(text, false);
    if (!listed) {
        text.clear();
        if (!append_file_part(manifest, 0, 0, text, size)) return quoted_path(manifest) + " を読めません";
        listed = listed_table_digest(text, true);
    }
    if (!listed) return quoted_path(manifest) + " に out.csv の行がありません";
    const auto digest = file_digest(run / "out.csv");
    if (!digest) return quoted_path(run / "out.csv") + " を読めません";
    if (*digest != *listed)
        return quoted_path(run / "out.csv") + " が " + quoted_path(manifest) + " と一致しません";
    return std::nullopt;
}

std::optional<Backup> newest_dated_run(const fs::path& terminal_folder, std::time_t now,
                                       bool& had_runs, std::string& scratch) {
    std::vector<std::pair<std::string, fs::path>> runs;
    std::error_code ec;
    for (fs::directory_iterator it(terminal_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = utf8_text(it->path().filename());
        if (history::is_dated_run_name(name) && history::is_plain_folder(it->path()))
            runs.emplace_back(name, it->path());
    }
    had_runs = !runs.empty();
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) {
        return history::started_before(b.first, a.first);
    });
    // Newest first: a run in progress or incomplete has no record and is passed over.
    for (const auto& [name, folder] : runs) {
        std::optional<Backup> marked = marked_run(folder, scratch);
        if (!marked) continue;
        Backup& backup = *marked;
        backup.kind = BackupKind::DatedRun;
        backup.folder = folder;
        backup.time_label = history::run_start_label(name).value_or(name);
        backup.age_hours = history::run_age_hours(name, now);
        if (auto fault = manifest_fault(folder)) {
            backup.damaged = true;
            backup.problem = std::move(fault);
        }
        return marked;
    }
    return std::nullopt;
}

std::string local_label(std::time_t t) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::optional<Backup> plain_export(const fs::path& folder, std::time_t now) {
    const fs::path table = folder / "out.csv";
    std::error_code ec;
    if (fs::symlink_status(table, ec).type() != fs::file_type::regular) return std::nullopt;
    Backup backup;
    backup.kind = BackupKind::PlainExport;
    backup.folder = folder;
    std::string why;
    const auto bytes = file_bytes(table, why);
    try {
        if (!bytes) throw std::runtime_error(why);
        for (TableRow& row : parse_person_table(*bytes)) {
            Registration r;
            r.person_id = backup.texts.emplace_back(std::move(row.person_id));
            r.user_id = backup.texts.emplace_back(std::move(row.user_id));
            if (row.name) r.name = backup.texts.emplace_back(std::move(*row.name));
            backup.persons.push_back(r);
        }
    } catch (const std::exception& e) {
        backup.kind = BackupKind::None;
        backup.problem = quoted_path(table) + ": " + e.what();
        return backup;
    }
    const auto written = fs::last_write_time(table, ec);
    if (!ec) {
        const auto system = std::chrono::file_clock::to_sys(written);
        const std::time_t t = std::chrono::system_clock::to_time_t(system);
        backup.time_label = local_label(t);
        backup.age_hours = std::difftime(now, t) / 3600.0;
    }
    backup.pictures = names_in(folder / "faces");
    return backup;
}

}  // namespace

std::vector<fs::path> terminal_folders(const fs::path& dir) {
    std::error_code ec;
    if (fs::symlink_status(dir / "out.csv", ec).type() == fs::file_type::regular) return {dir};
    std::vector<fs::path> folders;
    fs::directory_iterator it(dir, ec);
    if (ec)
        throw std::runtime_error("cannot read the folder " + quoted_path(dir) + ": " + ec.message());
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code inner;
        if (!fs::is_directory(it->path(), inner)) continue;
        bool terminal = fs::symlink_status(it->path() / "out.csv", inner).type() ==
                        fs::file_type::regular;
        for (fs::directory_iterator run(it->path(), inner), none; !terminal && !inner && run != none;
             run.increment(inner))
            terminal = history::is_dated_run_name(utf8_text(run->path().filename()));
        if (terminal) folders.push_back(it->path());
    }
    if (ec)
        throw std::runtime_error("cannot read the folder " + quoted_path(dir) + ": " + ec.message());
    std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        return utf8_text(a.filename()) < utf8_text(b.filename());
    });
    return folders;
}

std::vector<TableRow> parse_person_table(std::string_view bytes) {
    std::vector<TableRow> persons;
    std::ptrdiff_t person_column = -1, user_column = -1, name_column = -1;
    std::vector<std::string> cells;
    std::string cell;
    bool header = true;
    std::size_t i = 0;
    const auto end_row = [&] {
        cells.push_back(std::move(cell));
        cell.clear();
        if (header) {
            for (std::size_t c = 0; c < cells.size(); ++c) {
                const auto at = static_cast<std::ptrdiff_t>(c);
                if (cells[c] == "personId" && person_column < 0) person_column = at;
                if (cells[c] == "userId" && user_column < 0) user_column = at;
                if (cells[c] == "name" && name_column < 0) name_column = at;
            }
            if (person_column < 0 || user_column < 0)
                throw std::runtime_error("見出しに personId と userId の列がありません");
            header = false;
        } else if (!(cells.size() == 1 && cells[0].empty())) {
            const auto at = [&](std::ptrdiff_t c) -> std::string {
                return c >= 0 && static_cast<std::size_t>(c) < cells.size()
                           ? std::move(cells[static_cast<std::size_t>(c)])
                           : std::string();
            };
            TableRow r;
            r.person_id = at(person_column);
            r.user_id = at(user_column);
            if (name_column >= 0) r.name = at(name_column);
            persons.push_back(std::move(r));
        }
        cells.clear();
    };
    bool any = false;
    while (i < bytes.size()) {
        any = true;
        const char c = bytes[i];
        if (c == '"' && cell.empty()) {
            const std::size_t start = i;
            ++i;
            for (;;) {
                if (i >= bytes.size())
                    throw std::runtime_error("引用符が閉じていません（" + std::to_string(start) +
                                             " バイト目）");
                if (bytes[i] == '"') {
                    if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
                        cell += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cell += bytes[i++];
            }
        } else if (c == ',') {
            cells.push_back(std::move(cell));
            cell.clear();
            ++i;
        } else if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            end_row();
            any = false;
            i += 2;
        } else if (c == '\n') {
            end_row();
            any = false;
            ++i;
        } else {
            cell += c;
            ++i;
        }
    }
    if (any || header) end_row();
    return persons;
}

std::optional<std::string> name_from_pictures(std::string_view user_id,
                                              const std::vector<std::string>& pictures) {
    const std::string stem = face_file_name(user_id, "");
    const std::string prefix = stem.substr(0, stem.size() - 4);  // "<userId>_"
    std::optional<std::string> found;
    for (auto it = std::lower_bound(pictures.begin(), pictures.end(), prefix);
         it != pictures.end() && it->starts_with(prefix); ++it) {
        if (!it->ends_with(".jpg")) continue;
        if (found) return std::nullopt;
        found = it->substr(prefix.size(), it->size() - prefix.size() - 4);
    }
    return found;
}

std::optional<fs::path> face_path(const Backup& backup, const Registration& person) {
    const fs::path faces = backup.folder / "faces";
    if (person.name && !backup.names_from_pictures)
        return faces / utf8_path(face_file_name(person.user_id, *person.name));
    const std::string stem = face_file_name(person.user_id, "");
    const std::string prefix = stem.substr(0, stem.size() - 4);
    std::optional<fs::path> found;
    for (auto it = std::lower_bound(backup.pictures.begin(), backup.pictures.end(), prefix);
         it != backup.pictures.end() && it->starts_with(prefix); ++it) {
        if (found) return std::nullopt;
        found = faces / utf8_path(*it);
    }
    return found;
}

Backup read_backup(const fs::path& terminal_folder, std::time_t now, std::string& scratch) {
    std::error_code ec;
    if (!fs::is_directory(terminal_folder, ec)) {
        Backup none;
        none.problem = quoted_path(terminal_folder) + " がありません";
        return none;
    }
    bool had_runs = false;
    std::optional<Backup> backup = newest_dated_run(terminal_folder, now, had_runs, scratch);
    if (!backup && !had_runs) backup = plain_export(terminal_folder, now);
    if (!backup) {
        Backup none;
        none.problem = had_runs ? quoted_path(terminal_folder) + " に完了した書き出しがありません"
                                : quoted_path(terminal_folder) + " に書き出しがありません";
        return none;
    }
    if (backup->kind != BackupKind::None) fill_names(*backup);
    return std::move(*backup);
}

}  // namespace brinmoor::review
