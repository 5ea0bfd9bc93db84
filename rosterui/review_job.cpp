/*
 * Compares a roster with the terminals' backups and then writes the findings, as work for a
 * BackgroundTask. One settings object and one progress callback serve both steps.
 */
#include "rosterui/review_job.h"

#include <ctime>
#include <stdexcept>

#include "review/review_report.h"
#include "review/review_terminals.h"

namespace brinmoor::roster_window {

ReviewResult review_work(const ReviewRequest& request, BackgroundTask::Context& context) {
    review::ReviewOptions settings;
    settings.terminals = review::review_terminals(std::nullopt, request.backups);
    // A review of no terminal would pass for one where every terminal matches.
    if (settings.terminals.empty())
        throw std::runtime_error(review::no_terminal_found(request.backups));
    settings.terminal_column = request.terminal_column;
    // Read once, so the comparison and the written results go by the same moment.
    settings.now = std::time(nullptr);
    settings.convert = request.options;
    // The stage is dropped, so the counts shown can start again when writing follows comparing.
    // The returned false tells the review that it was cancelled.
    const review::Progress progress = [&context](review::Stage, std::size_t done, std::size_t total) {
        return context.report(done, total);
    };
    ReviewResult result;
    result.review =
        review::compare_backups(*request.roster, settings, progress, context.cancel_token());
    result.written = review::write_review(result.review, *request.roster, {request.results, true},
                                          settings, progress, context.cancel_token());
    return result;
}

}  // namespace brinmoor::roster_window
