/*
 * Counts and checks a review's findings by walking the lists afresh at each call.
 */
#include "review/findings.h"

#include <algorithm>

namespace brinmoor::review {

std::size_t TerminalReview::count(FindingKind kind) const {
    return static_cast<std::size_t>(std::count_if(
        findings.begin(), findings.end(), [kind](const Finding& f) { return f.kind == kind; }));
}

// True for a review without terminals; skipped_rows and elsewhere_rows do not affect it.
bool Review::all_match() const {
    return std::all_of(terminals.begin(), terminals.end(),
                       [](const TerminalReview& t) { return t.findings.empty(); });
}

}  // namespace brinmoor::review
