/*
 * Draws a progress line that rewrites itself in place. `rows_done` decides whether to redraw,
 * works out the rate and prints what `live_line` composes; the destructor wipes the line only if
 * one was drawn, so a stream that is no console gets no escape codes.
 */
#include "cli/roster_display.h"

#include <algorithm>
#include <cstdio>

#include "cli/summary.h"

namespace brinmoor::cli {

namespace {

constexpr std::chrono::milliseconds redraw_interval{100};

}  // namespace

RosterDisplay::RosterDisplay(std::ostream& out, bool live, std::size_t columns)
    : out_(out), live_(live), columns_(columns) {}

RosterDisplay::~RosterDisplay() {
    if (drawn_) out_ << "\r\x1b[2K" << std::flush;
}

void RosterDisplay::rows_done(std::size_t done, std::size_t total) {
    if (!live_) return;
    const auto now = Clock::now();
    if (done < total && now - last_draw_ < redraw_interval) return;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // The average since construction, not the momentary speed: 120 rows in 1.5 seconds give 80.0.
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    out_ << "\r\x1b[2K" << live_line(done, total, rate, columns_) << std::flush;
    drawn_ = true;
    last_draw_ = now;
}

std::string RosterDisplay::live_line(std::size_t done, std::size_t total, double rows_per_second,
                                     std::size_t columns) {
    // One column short of the width, as the export's live lines.
    const std::size_t room = columns > 1 ? columns - 1 : 1;
    char rate[32];
    std::snprintf(rate, sizeof rate, " %.1f 行/秒", rows_per_second);
    const std::string head = "変換中 " + std::to_string(done) + "/" + std::to_string(total) + " 行";
    const std::size_t used = display_width(head) + display_width(rate);
    // The 3 is the bar's blank and two brackets, and the comparison keeps the unsigned subtraction
    // from wrapping. A room of 39 with 30 used leaves a bar of 6; a room of 37 leaves 4, too few
    // for a bar.
    const std::string bar = progress_bar(done, total, room > used + 3 ? room - used - 3 : 0);
    if (bar.empty()) return fitted(head + rate, room);
    return head + bar + rate;
}

}  // namespace brinmoor::cli
