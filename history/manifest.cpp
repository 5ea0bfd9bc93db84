/*
 * Writes, reads and searches the list of SHA-256 digests of a run's files. manifest_line turns an
 * entry into a line and parse_line undoes it, so the escapes of the two must stay a pair.
 * write_manifest sorts the entries and hands the whole text to replace_file. read_manifest parses
 * line by line and refuses the whole manifest at the first bad one. listed_digest tries the file's
 * last bytes first and falls back to read_manifest, whose errors it lets through.
 */
#include "history/manifest.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/files/file_replace.h"
#include "core/files/quoted_path.h"
#include "core/text/utf8_sequence.h"

namespace brinmoor::history {

namespace fs = std::filesystem;

namespace {

// Far beyond any path a file system takes, even with every byte escaped: a
// longer line is damage, and is not held in memory whole.
constexpr std::size_t longest_line = 16 * 1024;

// One of these characters anywhere makes the whole line an escaped one, with a backslash before
// its digest.
bool needs_escape(std::string_view path) {
    return path.find_first_of("\\\n\r") != std::string_view::npos;
}

// Why a path does not name a file inside the run; empty when it does.
std::string outside_run(std::string_view path) {
    if (path.empty()) return "an empty path";
    if (path.front() == '/') return "an absolute path";
    if (path.find('\\') != std::string_view::npos)
        return "a backslash, which Windows takes for a separator";
    if (path.find(':') != std::string_view::npos)
        return "a colon, which Windows takes for a drive or a stream";
    for (std::size_t i = 0; i < path.size();) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c == 0) return "a NUL";
        bool complete = false;
        const std::size_t length = utf8_sequence_at(path, i, complete);
        if (!complete) return "bytes that are not UTF-8";
        i += length;
    }
    // For the last part slash is npos, and substr cuts the huge count to what is left. "a//b" and
    // "a/" both give an empty part and are refused.
    std::size_t from = 0;
    while (true) {
        const std::size_t slash = path.find('/', from);
        const std::string_view part = path.substr(from, slash - from);
        if (part.empty()) return "an empty part";
        if (part == "." || part == "..") return "a \"" + std::string(part) + "\" part";
        if (slash == std::string_view::npos) return {};
        from = slash + 1;
    }
}

// The entry a line stands for; throws naming the file and the line.
ManifestEntry parse_line(std::string_view line, const fs::path& file, std::size_t number) {
    const auto fail = [&](const std::string& what) -> ManifestError {
        return ManifestError(quoted_path(file) + ", line " + std::to_string(number) + ": " + what);
    };
    // A carriage return within a name is written as an escape, so a bare one at the end belongs to
    // the line ending. It goes first, before it could count as part of the path.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool escaped = !line.empty() && line.front() == '\\';
    if (escaped) line.remove_prefix(1);
    constexpr std::size_t hex_digits = 64;
    const std::optional<Sha256Digest> digest = digest_from_hex(line.substr(0, hex_digits));
    if (!digest) throw fail("no SHA-256 digest of 64 hex digits at its start");
    line.remove_prefix(hex_digits);
    // After the digest, "  out.csv" is left here. The size is tested first because line[0] and
    // line[1] need two characters.
    if (line.size() < 2 || line[0] != ' ' || (line[1] != ' ' && line[1] != '*'))
        throw fail("no two spaces after the digest");
    line.remove_prefix(2);
    ManifestEntry entry{{}, *digest};
    if (escaped) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] != '\\') {
                entry.path += line[i];
                continue;
            }
            // A backslash at the very end has no next character; the NUL put in its place matches
            // no escape, so the line is refused.
            const char next = i + 1 < line.size() ? line[i + 1] : '\0';
            if (next == '\\')
                entry.path += '\\';
            else if (next == 'n')
                entry.path += '\n';
            else if (next == 'r')
                entry.path += '\r';
            else
                throw fail("a backslash that escapes nothing in the path");
            // Passes the second character of the pair, the loop's own step the first. Without it
            // the second backslash of an escaped pair would start another escape.
            ++i;
        }
    } else {
        entry.path = line;
    }
    // Checked after the escapes are undone, on the name as it would be used: an escaped backslash
    // is refused here, while an escaped line feed passes.
    if (const std::string why = outside_run(entry.path); !why.empty())
        throw fail("the path does not name a file in the run: " + why);
    return entry;
}

}  // namespace

std::string manifest_line(const ManifestEntry& entry) {
    const bool escape = needs_escape(entry.path);
    std::string line;
    // 64 digits, two spaces, the line feed and a leading backslash make 68. Escapes within the
    // path go beyond that and may make the string grow.
    line.reserve(entry.path.size() + 68);
    if (escape) line += '\\';
    line += hex_text(entry.digest);
    line += "  ";
    for (const char c : entry.path) {
        if (escape && c == '\\')
            line += "\\\\";
        else if (escape && c == '\n')
            line += "\\n";
        else if (escape && c == '\r')
            line += "\\r";
        else
            line += c;
    }
    line += '\n';
    return line;
}

void write_manifest(const fs::path& run, const std::vector<ManifestEntry>& entries) {
    // Pointers are sorted, so the caller's entries keep their order and no path is copied; they
    // hold only while entries is unchanged.
    std::vector<const ManifestEntry*> sorted;
    sorted.reserve(entries.size());
    for (const ManifestEntry& entry : entries) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(),
              [](const ManifestEntry* a, const ManifestEntry* b) { return a->path < b->path; });
    std::string text;
    text.reserve(entries.size() * 100);
    for (const ManifestEntry* entry : sorted) text += manifest_line(*entry);
    replace_file(run / manifest_name, text, Flush::Always);
}

std::optional<std::vector<ManifestEntry>> read_manifest(const fs::path& run) {
    const fs::path file = run / manifest_name;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(file, ec);
    // Asked before ec, which a missing file may set too: a run without a manifest gives none, not
    // an error.
    if (status.type() == fs::file_type::not_found) return std::nullopt;
    if (ec) throw ManifestError(quoted_path(file) + ": " + ec.message());
    if (status.type() != fs::file_type::regular)
        throw ManifestError(quoted_path(file) + ": not a plain file");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ManifestError(quoted_path(file) + ": cannot be opened for reading");

    std::vector<ManifestEntry> entries;
    std::map<std::string, std::size_t> line_of;
    std::string line;
    std::size_t number = 0;
    // Reads up to the next line feed, at most longest_line bytes of it.
    const auto next_line = [&] {
        line.clear();
        // c is an int so that the byte 0xFF is not taken for the end of the file.
        for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
            if (c == '\n') return true;
            // Tested before the byte is added: 16384 bytes followed by a line feed pass, a 16385th
            // byte throws.
            if (line.size() == longest_line)
                throw ManifestError(quoted_path(file) + ", line " + std::to_string(number) +
                                    ": longer than " + std::to_string(longest_line) + " bytes");
            line += static_cast<char>(c);
        }
        // At the end of the file, bytes gathered are a last line without its line feed; none means
        // that the file is done.
        return !line.empty();
    };
    while (true) {
        // Counted before the read, so that an error thrown within next_line already names the line
        // being read, the first being 1.
        ++number;
        if (!next_line()) break;
        ManifestEntry entry = parse_line(line, file, number);
        // emplace leaves an earlier entry as it is, so a repeated path reports the line that had
        // it first. The key is a copy, which lets entry be moved afterwards.
        const auto [earlier, added] = line_of.emplace(entry.path, number);
        if (!added)
            throw ManifestError(quoted_path(file) + ", line " + std::to_string(number) +
                                ": the path of line " + std::to_string(earlier->second) + " again");
        entries.push_back(std::move(entry));
    }
    // get() gives the same end value for a failed read as for the true end; without this test a
    // manifest cut short by a disk error would pass as whole.
    if (in.bad()) throw ManifestError(quoted_path(file) + ": cannot be read to its end");
    return entries;
}

namespace {

// The part of a manifest read first: a few lines of the longest.
constexpr std::size_t manifest_tail = 4096;

// The digest of the last whole line of `tail` that lists `path`; none when
// none does or a line there does not read (the whole file then says why).
std::optional<Sha256Digest> digest_in_tail(std::string_view tail, bool from_start,
                                           std::string_view path, const fs::path& file) {
    // A tail taken from the middle of the file most likely starts within a line, so all up to its
    // first line feed is dropped. With no line feed in it, nothing is left to search.
    if (!from_start) {
        const std::size_t first_end = tail.find('\n');
        tail =
            first_end == std::string_view::npos ? std::string_view() : tail.substr(first_end + 1);
    }
    while (!tail.empty()) {
        // Takes lines from the end: of "A\nB\n" the last line feed goes, the line is "B", and
        // "A\n" is left for the next round.
        if (tail.back() == '\n') tail.remove_suffix(1);
        const std::size_t start = tail.rfind('\n') + 1;  // 0 when there is none
        const std::string_view line = tail.substr(start);
        tail = tail.substr(0, start);
        if (line.empty() || line.size() > longest_line) continue;
        try {
            // The line number 0 is never shown: the error ends in the catch below, and the full
            // read counts the lines properly.
            ManifestEntry entry = parse_line(line, file, 0);
            if (entry.path == path) return entry.digest;
        } catch (const ManifestError&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Sha256Digest> listed_digest(const fs::path& run, std::string_view path) {
    const fs::path file = run / manifest_name;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(file, ec);
    if (status.type() == fs::file_type::not_found) return std::nullopt;
    if (status.type() == fs::file_type::regular) {
        const std::uintmax_t size = fs::file_size(file, ec);
        std::ifstream in(file, std::ios::binary);
        if (!ec && in) {
            // A manifest of 10000 bytes is read from 5904 on; one of 4096 or fewer from 0, where
            // the first line is whole and must be kept.
            const std::uintmax_t from = size > manifest_tail ? size - manifest_tail : 0;
            std::string tail(static_cast<std::size_t>(size - from), '\0');
            in.seekg(static_cast<std::streamoff>(from));
            // read fails when it gets fewer bytes than asked for, so a file that shrank since its
            // size was taken goes to the full read.
            if (in.read(tail.data(), static_cast<std::streamsize>(tail.size())))
                if (auto digest = digest_in_tail(tail, from == 0, path, file)) return digest;
        }
    }
    // Not among the last lines: the whole manifest, with its refusals.
    const auto entries = read_manifest(run);
    if (!entries) return std::nullopt;
    for (const ManifestEntry& entry : *entries)
        if (entry.path == path) return entry.digest;
    throw ManifestError(quoted_path(file) + ": no line for " + std::string(path));
}

}  // namespace brinmoor::history
