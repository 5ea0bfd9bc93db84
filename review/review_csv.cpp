#include "review/review_csv.h"

#include <string>
#include <utility>

#include "core/table/csv_cell.h"
#include "review/review_report.h"

namespace brinmoor::review {

void write_review_csv(const Review& review, std::ostream& out) {
    out << "\xEF\xBB\xBF"
        << "端末,区分,userId,名簿の名前,端末の名前,personId\r\n";
    std::string line;
    for (const TerminalReview& terminal : review.terminals)
        for (const Finding& f : terminal.findings) {
            line.clear();
            bool first = true;
            const std::string kind = kind_text(f.kind);
            const std::string user_id = user_id_cell(f);
            for (const std::string* cell : {&terminal.terminal.label, &kind, &user_id,
                                            &f.roster_name, &f.terminal_name, &f.person_id}) {
                if (!std::exchange(first, false)) line += ',';
                append_cell(line, *cell);
            }
            line += "\r\n";
            out.write(line.data(), static_cast<std::streamsize>(line.size()));
        }
}

}  // namespace brinmoor::review
