/*
 * Puts a review on a stream as CSV text: the header first, then the findings terminal by terminal,
 * each line built whole in one reused buffer before it is written.
 */
#include "review/review_csv.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "core/table/csv_cell.h"
#include "review/review_report.h"

namespace brinmoor::review {

namespace {

void write_line(std::ostream& out, std::string& line,
                std::initializer_list<const std::string*> cells) {
    line.clear();
    bool first = true;
    for (const std::string* cell : cells) {
        if (!std::exchange(first, false)) line += ',';
        append_cell(line, *cell);
    }
    line += "\r\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace

void write_review_csv(const Review& review, std::ostream& out) {
    const std::vector<std::string> h = csv_columns();
    std::string line;
    out << "\xEF\xBB\xBF";
    // The six pointers match csv_columns, and the cells below follow the same order.
    write_line(out, line, {&h[0], &h[1], &h[2], &h[3], &h[4], &h[5]});
    for (const TerminalReview& terminal : review.terminals)
        for (const Finding& f : terminal.findings) {
            // Named, since write_line takes addresses and kind_text and user_id_cell return new
            // strings.
            const std::string kind = kind_text(f.kind);
            const std::string user_id = user_id_cell(f);
            write_line(out, line,
                       {&terminal.terminal.label, &kind, &user_id, &f.roster_name, &f.terminal_name,
                        &f.person_id});
        }
}

}  // namespace brinmoor::review
