#pragma once
// review.csv: one line per finding, for Excel and for scripts.

#include <ostream>

#include "review/findings.h"

namespace brinmoor::review {

// UTF-8 with a byte order mark and CR LF, as the change report, so that Excel
// reads it right; the header 端末,区分,userId,名簿の名前,端末の名前,personId,
// then the findings, terminals in the review's order. Cells quoted as out.csv
// quotes them.
void write_review_csv(const Review& review, std::ostream& out);

}  // namespace brinmoor::review
