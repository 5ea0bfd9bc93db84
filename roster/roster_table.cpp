/*
 * Turns a roster's bytes into a header and numbered rows. read_roster checks the file, loads it
 * whole and passes the bytes to parse_roster, which has roster_text decode them to UTF-8 and then
 * takes records from the CSV reader one by one. The first record with a non-empty cell becomes the
 * header, later ones become rows. CSV errors turn into RosterError, and read_roster wraps what
 * parse_roster throws again to name the file.
 */
#include "roster/roster_table.h"

#include <fstream>
#include <system_error>
#include <unordered_map>

#include "core/files/native_file.h"
#include "core/files/quoted_path.h"
#include "core/table/csv_record.h"
#include "roster/roster_text.h"

namespace brinmoor::roster {
namespace {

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
    CsvRecordReader reader(text.text);
    bool have_header = false;
    while (!reader.done()) {
        std::size_t number = 0;
        std::vector<std::string> cells;
        try {
            cells = reader.next(number);
        } catch (const CsvError& e) {
            throw RosterError(e.what());
        }
        // Blank lines and rows of empty cells carry nothing: Excel writes the
        // latter for rows that were only formatted.
        if (all_empty(cells)) continue;
        if (have_header) {
            // The reader's number is kept because skipped blank records make the index in
            // table.rows unfit to replace it. A cell count unlike the header's is accepted here.
            table.rows.push_back({number, std::move(cells)});
            continue;
        }
        // The keys are views into cells, which must stay unchanged while names are compared. For
        // a,b,a the third emplace fails with at->second 0 and c 2, so the message names columns 1
        // and 3.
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
    // A missing file may show as an error code or as a not_found status without one; both get the
    // same words.
    if (ec || !std::filesystem::exists(status)) {
        if (!ec || ec == std::errc::no_such_file_or_directory)
            throw refused("ファイルがありません");
        throw refused(system_error_text(ec));
    }
    if (!std::filesystem::is_regular_file(status)) throw refused("ファイルではありません");
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) throw refused(system_error_text(ec));
    // Checked before the buffer is allocated, since roster_text applies the same limit only once
    // the bytes are in memory.
    if (size > max_roster_bytes)
        throw refused("ファイルが大きすぎます（" + std::to_string(max_roster_bytes >> 30) +
                      " GiB まで）");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::ifstream in(file, std::ios::binary);
    if (!in) throw refused("ファイルを開けません");
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) throw refused("読み込みに失敗しました");
    // If the file shrank after it was measured, this drops the zero-filled tail, whose NULs
    // roster_text would refuse.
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
