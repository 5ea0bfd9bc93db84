/*
 * Lays out terminal reports as lines and a table for the console, and reduces them to an exit
 * status. `finished_line` and `summary_table` share the small text helpers and take their wording
 * from the fleet functions, so both name an outcome alike. `fitted` and `progress_bar` serve the
 * live displays, which must stay on one console line. Widths are counted in display columns, not
 * bytes, because Japanese text takes several bytes a character.
 */
#include "cli/summary.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "cli/address_list.h"
#include "fleet/fleet_report.h"

namespace brinmoor::cli {

namespace {

using Outcome = TerminalReport::Outcome;
using fleet::changes_text;
using fleet::outcome_text;
using fleet::reason_text;

std::string seconds_text(const TerminalReport& report) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", report.seconds.count());
    return text;
}

// A dash marks a count that is not set, as distinct from 0 persons.
std::string persons_text(const TerminalReport& report) {
    return report.persons ? std::to_string(*report.persons) : "-";
}

}  // namespace

std::string fitted(const std::string& text, std::size_t width) {
    if (display_width(text) <= width) return text;
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // Takes a lead byte together with its continuation bytes (binary 10xxxxxx), so a cut does
        // not split a UTF-8 character.
        std::size_t length = 1;
        while (i + length < text.size() &&
               (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
            ++length;
        const std::string next = text.substr(i, length);
        // The 1 keeps a column for the `~`. At width 6, 東京都庁 with two columns a character stops
        // before 都 (4 + 2 + 1 > 6) and gives 東京~, 5 columns wide.
        if (display_width(out) + display_width(next) + 1 > width) break;
        out += next;
        i += length;
    }
    return out + "~";
}

std::string progress_bar(std::uint64_t done, std::uint64_t total, std::size_t spare) {
    constexpr std::size_t most = 20;
    if (spare < 5) return "";
    const std::size_t bar = std::min(spare, most);
    // `done` is capped at `total` so that `filled` cannot exceed `bar`, or the subtraction below
    // would wrap. 5 of 10 with 8 columns spare fills 4; fractions are rounded down. A total of 0
    // is handled apart to avoid dividing by it.
    const std::size_t filled =
        total == 0 ? bar : static_cast<std::size_t>(std::min(done, total) * bar / total);
    return " [" + std::string(filled, '#') + std::string(bar - filled, '-') + "]";
}

std::string finished_line(const TerminalReport& report) {
    if (report.outcome == Outcome::AlreadyRunning)
        return shown(report.address) + ": " + reason_text(report);
    std::string line = shown(report.address) + ": " + outcome_text(report) + "（" +
                       persons_text(report) + " 人、写真 " + std::to_string(report.pictures) +
                       " 枚、" + seconds_text(report) + " 秒）";
    if (report.outcome == Outcome::Failed) line += " " + report.reason;
    return line;
}

std::string healed_lines(const TerminalReport& report) {
    std::string lines;
    for (const std::string& text : fleet::healed_texts(report))
        lines += "brinmoor-export: " + text + "\n";
    return lines;
}

std::string summary_table(const std::vector<TerminalReport>& reports, bool dated) {
    using Row = std::array<std::string, 6>;
    // The sixth cell is filled for every row, but without `dated` it is neither measured nor
    // printed.
    const std::size_t columns = dated ? 6 : 5;
    std::vector<Row> rows{{"アドレス", "人数", "写真", "結果", "秒", "変更"}};
    for (const TerminalReport& r : reports)
        rows.push_back({shown(r.address), persons_text(r), std::to_string(r.pictures),
                        outcome_text(r), seconds_text(r), changes_text(r)});
    std::array<std::size_t, 6> widths{};
    for (const Row& row : rows)
        for (std::size_t c = 0; c < columns; ++c)
            widths[c] = std::max(widths[c], display_width(row[c]));
    // Numbers line up on the right, texts on the left.
    constexpr std::array<bool, 6> right{false, true, true, false, true, false};

    std::string table;
    std::size_t completed = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string line;
        for (std::size_t c = 0; c < columns; ++c)
            line += (c == 0 ? "" : "  ") + padded(rows[i][c], widths[c], right[c]);
        while (line.ends_with(' ')) line.pop_back();
        table += line + "\n";
        // Row 0 is the header, so row i belongs to `reports[i - 1]`.
        if (i == 0) continue;
        const TerminalReport& r = reports[i - 1];
        if (r.outcome == Outcome::Completed) ++completed;
        if (r.outcome == Outcome::Failed || r.outcome == Outcome::AlreadyRunning)
            table += "    " + reason_text(r) + "\n";
    }
    table += "完了 " + std::to_string(completed) + " / " + std::to_string(reports.size()) + " 台\n";
    return table;
}

// An interrupt outranks the results and gives 130 even when every terminal completed. Without one,
// an empty list gives 0, as `all_of` holds for an empty range.
int exit_status(const std::vector<TerminalReport>& reports, bool interrupted) {
    if (interrupted) return 130;
    const bool all_completed =
        std::all_of(reports.begin(), reports.end(),
                    [](const TerminalReport& r) { return r.outcome == Outcome::Completed; });
    return all_completed ? 0 : 1;
}

}  // namespace brinmoor::cli
