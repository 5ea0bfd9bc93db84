#include "cli/verify_display.h"

#include <algorithm>
#include <cstdio>

#include "cli/summary.h"
#include "cli/verify_report.h"

namespace brinmoor::cli {

namespace {

// Bytes read are redrawn this often at most; a run's end redraws at once.
constexpr std::chrono::milliseconds redraw_interval{100};

}  // namespace

VerifyDisplay::VerifyDisplay(std::ostream& out, bool live, std::size_t columns)
    : out_(out), live_(live), columns_(columns) {}

VerifyDisplay::~VerifyDisplay() {
    if (drawn_) out_ << "\r\x1b[2K" << std::flush;
}

history::VerifyEvents VerifyDisplay::events() {
    history::VerifyEvents e;
    e.planned = [this](std::uint64_t total, std::size_t runs) {
        total_ = total;
        runs_ = runs;
        if (live_) draw();
    };
    if (live_)
        e.progress = [this](std::uint64_t read) {
            read_ = read;
            if (Clock::now() - last_draw_ >= redraw_interval) draw();
        };
    e.run_verified = [this](const history::TerminalVerification&,
                            const history::RunVerification& run) {
        ++runs_done_;
        // On a console the report that follows names each run; the live line
        // only counts them.
        if (live_)
            draw();
        else
            out_ << run_line(run) << "\n" << std::flush;
    };
    return e;
}

std::string VerifyDisplay::live_line(std::size_t runs_done, std::size_t runs, std::uint64_t read,
                                     std::uint64_t total, std::size_t columns) {
    // One column short of the width, as the export's live lines.
    const std::size_t room = columns > 1 ? columns - 1 : 1;
    char bytes[64];
    std::snprintf(bytes, sizeof bytes, "  %.1f / %.1f MB", static_cast<double>(read) / 1e6,
                  static_cast<double>(total) / 1e6);
    const std::string head =
        "検証中 " + std::to_string(runs_done) + "/" + std::to_string(runs) + " 回" + bytes;
    const std::size_t used = display_width(head);
    const std::string bar = progress_bar(read, total, room > used + 3 ? room - used - 3 : 0);
    if (bar.empty()) return fitted(head, room);
    return head + bar;
}

void VerifyDisplay::draw() {
    out_ << "\r\x1b[2K" << live_line(runs_done_, runs_, read_, total_, columns_) << std::flush;
    drawn_ = true;
    last_draw_ = Clock::now();
}

}  // namespace brinmoor::cli
