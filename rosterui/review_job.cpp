#include "rosterui/review_job.h"

#include <ctime>
#include <stdexcept>
#include <system_error>

#include "core/files/native_file.h"
#include "core/files/quoted_path.h"
#include "review/review_terminals.h"

namespace brinmoor::roster_window {

namespace fs = std::filesystem;

ReviewResult review_work(const ReviewRequest& request, BackgroundTask::Context& context) {
    review::ReviewOptions settings;
    settings.terminals = review::review_terminals(std::nullopt, request.backups);
    settings.now = std::time(nullptr);
    settings.convert = request.options;
    const review::Progress progress = [&context](review::Stage, std::size_t done, std::size_t total) {
        return context.report(done, total);
    };
    ReviewResult result;
    result.review = review::compare_backups(request.roster->table, request.roster->file, settings,
                                            progress, context.cancel_token());

    std::error_code ec;
    if (!fs::create_directory(request.output, ec))
        throw std::runtime_error("照合の結果のフォルダ " + quoted_path(request.output) + " を作れません" +
                                 (ec ? ": " + system_error_text(ec) : std::string("（すでにあります）")));
    try {
        result.written = review::write_review(result.review, request.roster->table, request.output,
                                              settings, progress, context.cancel_token());
    } catch (...) {
        // The folder is this review's own: what it holds goes with it.
        fs::remove_all(request.output, ec);
        throw;
    }
    return result;
}

}  // namespace brinmoor::roster_window
