/*
 * Adapts the roster library's check and conversion to background work: each function unpacks its
 * request, forwards progress to the context and packs the result.
 */
#include "rosterui/roster_jobs.h"

namespace brinmoor::roster_window {

CheckResult check_work(const CheckRequest& request, BackgroundTask::Context& context) {
    CheckResult checked;
    // A known roster is shared rather than read again, so checking with new options uses the same
    // rows the window shows.
    checked.roster = request.known ? request.known
                                   : std::make_shared<const roster::Roster>(roster::load_roster(request.file));
    const roster::RosterTable& table = checked.roster->table;
    checked.default_column = roster::picture_column(table, std::nullopt);
    checked.column = roster::picture_column(table, request.options.picture_column);
    checked.rows = roster::check_roster(
        *checked.roster, request.options,
        [&context](std::size_t done, std::size_t total) { return context.report(done, total); });
    // check_roster gets no token, only the false that report() returns. Throwing here keeps a
    // cancelled check from being handed on as a finished one.
    throw_if_cancelled(context.cancel_token());
    return checked;
}

ConvertResult convert_work(const ConvertRequest& request, BackgroundTask::Context& context) {
    return {request.output,
            roster::convert_roster(
                *request.roster, request.output, request.options,
                [&context](std::size_t done, std::size_t total) { return context.report(done, total); },
                context.cancel_token())};
}

}  // namespace brinmoor::roster_window
