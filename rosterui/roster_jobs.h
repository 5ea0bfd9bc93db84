#pragma once
// The converter window's two pieces of background work, each a request in and
// a result out: checking a roster (reading it first unless it is the one
// shown) and converting it into an import file.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "roster/roster.h"
#include "roster/roster_convert.h"
#include "rosterui/background_task.h"

namespace brinmoor::roster_window {

struct CheckRequest {
    std::filesystem::path file;                   // read, unless `known` is given
    std::shared_ptr<const roster::Roster> known;  // the roster shown, checked again
    roster::ConvertOptions options;
};

struct CheckResult {
    std::shared_ptr<const roster::Roster> roster;
    std::vector<roster::RowResult> rows;
    std::optional<std::size_t> column;          // the picture column the check used
    std::optional<std::size_t> default_column;  // picture / 写真, when the header has one
};

// Reads the roster unless known, then checks every row, reporting rows
// checked. Throws RosterError, Cancelled.
[[nodiscard]] CheckResult check_work(const CheckRequest& request, BackgroundTask::Context& context);

struct ConvertRequest {
    std::shared_ptr<const roster::Roster> roster;
    std::filesystem::path output;
    roster::ConvertOptions options;
};

struct ConvertResult {
    std::filesystem::path output;
    roster::ConvertSummary summary;
};

// Converts the roster into the output, reporting rows written; a cancel
// leaves the output as it was. Throws what convert_roster throws.
[[nodiscard]] ConvertResult convert_work(const ConvertRequest& request,
                                         BackgroundTask::Context& context);

using CheckJob = Job<CheckRequest, CheckResult>;
using ConvertJob = Job<ConvertRequest, ConvertResult>;

}  // namespace brinmoor::roster_window
