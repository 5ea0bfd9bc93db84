#include "roster/roster_table.h"

#include <fstream>
#include <system_error>
#include <unordered_map>

#include "core/files/native_file.h"
#include "core/files/quoted_path.h"
#include "roster/roster_text.h"

namespace brinmoor::roster {
namespace {

// Reads records of comma-separated cells as RFC 4180 has them, leniently
// where Excel is lenient: a quote inside an unquoted cell is a character, and
// so is what follows a closing quote before the next comma. A record ends at
// LF, CR LF, or a lone CR (as Excel for the old Mac OS wrote).
class RecordReader {
public:
    explicit RecordReader(std::string_view text) : text_(text) {}

    bool done() const { return at_ == text_.size(); }

    // The next record's cells; its number as a spreadsheet counts rows.
    std::vector<std::string> next(std::size_t& number) {
        number = ++records_;
        cell_start_ = true;
        std::vector<std::string> cells(1);
        for (;;) {
            if (at_ == text_.size()) return cells;
            const char c = text_[at_];
            if (c == ',') {
                ++at_;
                cells.emplace_back();
            } else if (c == '\n' || c == '\r') {
                ++at_;
                if (c == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
                return cells;
            } else if (c == '"' && cell_start_) {
                quoted(cells.back());
                continue;
            } else {
                // The run of plain characters up to the next separator at once.
                const std::size_t end = text_.find_first_of(",\r\n", at_);
                const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
                cells.back() += text_.substr(at_, stop - at_);
                at_ = stop;
                cell_start_ = false;
                continue;
            }
            cell_start_ = true;
        }
    }

private:
    void quoted(std::string& cell) {
        const std::size_t opened = records_;
        ++at_;
        for (;;) {
            const std::size_t quote = text_.find('"', at_);
            if (quote == std::string_view::npos)
                throw RosterError(std::to_string(opened) + " 行目の引用符（\"）が閉じられていません");
            cell += text_.substr(at_, quote - at_);
            at_ = quote + 1;
            if (at_ < text_.size() && text_[at_] == '"') {
                cell += '"';
                ++at_;
                continue;
            }
            break;
        }
        cell_start_ = false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t records_ = 0;
    bool cell_start_ = true;
};

bool all_empty(const std::vector<std::string>& cells) {
    for (const std::string& c : cells)
        if (!c.empty()) return false;
    return true;
}

std::string shown_name(const std::string& name) {
    return name.empty() ? std::string("（空の名前）") : "\"" + name + "\"";
}

}  // namespace

RosterTable parse_roster(std::string_view bytes) {
    RosterText text = roster_text(bytes);
    RosterTable table;
    table.encoding = text.encoding;
    RecordReader reader(text.text);
    bool have_header = false;
    while (!reader.done()) {
        std::size_t number = 0;
        std::vector<std::string> cells = reader.next(number);
        // Blank lines and rows of empty cells carry nothing: Excel writes the
        // latter for rows that were only formatted.
        if (all_empty(cells)) continue;
        if (have_header) {
            table.rows.push_back({number, std::move(cells)});
            continue;
        }
        std::unordered_map<std::string_view, std::size_t> seen;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const auto [at, inserted] = seen.emplace(cells[c], c);
            if (!inserted)
                throw RosterError("見出しに同じ名前 " + shown_name(cells[c]) + " が 2 回あります（" +
                                  std::to_string(at->second + 1) + " 列目と " +
                                  std::to_string(c + 1) + " 列目）");
        }
        table.header = std::move(cells);
        have_header = true;
    }
    if (!have_header) throw RosterError("名簿が空です");
    return table;
}

RosterTable read_roster(const std::filesystem::path& file) {
    const auto refused = [&](const std::string& why) {
        return RosterError("名簿 " + quoted_path(file) + " を読めません: " + why);
    };
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(status)) {
        if (!ec || ec == std::errc::no_such_file_or_directory)
            throw refused("ファイルがありません");
        throw refused(system_error_text(ec));
    }
    if (!std::filesystem::is_regular_file(status)) throw refused("ファイルではありません");
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) throw refused(system_error_text(ec));
    if (size > max_roster_bytes)
        throw refused("ファイルが大きすぎます（" + std::to_string(max_roster_bytes >> 30) +
                      " GiB まで）");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::ifstream in(file, std::ios::binary);
    if (!in) throw refused("ファイルを開けません");
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) throw refused("読み込みに失敗しました");
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    try {
        return parse_roster(bytes);
    } catch (const RosterError& e) {
        throw refused(e.what());
    }
}

std::ptrdiff_t column_index(const RosterTable& table, std::string_view name) {
    for (std::size_t c = 0; c < table.header.size(); ++c)
        if (table.header[c] == name) return static_cast<std::ptrdiff_t>(c);
    return -1;
}

}  // namespace brinmoor::roster
