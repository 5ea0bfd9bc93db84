#include "cli/progress_display.h"

#include <algorithm>
#include <cstdio>

#include "cli/address_list.h"
#include "cli/summary.h"

namespace brinmoor::cli {

namespace {

// Persons done are redrawn this often at most; a start, the list and an end
// redraw at once.
constexpr std::chrono::milliseconds redraw_interval{100};

}  // namespace

ProgressDisplay::ProgressDisplay(std::ostream& out, const std::vector<Terminal>& terminals,
                                 bool live, std::size_t columns)
    : out_(out),
      live_(live),
      columns_(columns),
      done_(std::make_unique<std::atomic<std::size_t>[]>(terminals.size())) {
    for (const Terminal& t : terminals) addresses_.push_back(shown(t.address));
    if (live_) ticker_ = std::thread([this] { tick(); });
}

ProgressDisplay::~ProgressDisplay() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_one();
    if (ticker_.joinable()) ticker_.join();
}

FleetEvents ProgressDisplay::events() {
    FleetEvents e;
    e.started = [this](std::size_t t) { started(t); };
    e.table_written = [this](std::size_t t, std::size_t persons) { table_written(t, persons); };
    // Redirected, only the ends are shown: a person done costs nothing at all.
    if (live_)
        e.person_done = [this](std::size_t t, std::size_t done) {
            done_[t].store(done, std::memory_order_relaxed);
        };
    e.finished = [this](std::size_t t, const TerminalReport& report) { finished(report, t); };
    return e;
}

std::string ProgressDisplay::live_line(const std::string& address,
                                       std::optional<std::size_t> persons, std::size_t done,
                                       double persons_per_second, std::size_t columns) {
    // One column short of the width: a full line would wrap on some consoles
    // and push the lines drawn below it.
    const std::size_t room = columns > 1 ? columns - 1 : 1;
    if (!persons) {
        const std::string waiting = "  一覧を取得中";
        return fitted(address, room > display_width(waiting) ? room - display_width(waiting) : 1) +
               waiting;
    }
    char rate[32];
    std::snprintf(rate, sizeof rate, " %.1f 人/秒", persons_per_second);
    const std::string counts = "  " + std::to_string(done) + "/" + std::to_string(*persons);
    const std::size_t fixed = display_width(counts) + display_width(rate);
    // The bar gives way first, down to nothing; the address keeps a few columns.
    const std::size_t address_keeps = std::min<std::size_t>(display_width(address), 16);
    const std::size_t spare =
        room > fixed + address_keeps + 3 ? room - fixed - address_keeps - 3 : 0;
    const std::string bar_text = progress_bar(done, *persons, spare);
    const std::size_t used = fixed + display_width(bar_text);
    return fitted(address, room > used ? room - used : 1) + counts + bar_text + rate;
}

void ProgressDisplay::started(std::size_t terminal) {
    std::lock_guard lock(mutex_);
    running_.push_back({terminal, std::nullopt, 0, Clock::now()});
    if (live_) redraw("");
}

void ProgressDisplay::table_written(std::size_t terminal, std::size_t persons) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(running_.begin(), running_.end(),
                           [&](const Running& r) { return r.terminal == terminal; });
    if (it == running_.end()) return;
    it->persons = persons;
    if (live_) redraw("");
}

void ProgressDisplay::tick() {
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, redraw_interval, [this] { return stopping_; })) {
        const bool moved = std::any_of(running_.begin(), running_.end(), [this](const Running& r) {
            return done_[r.terminal].load(std::memory_order_relaxed) != r.drawn_done;
        });
        if (moved) redraw("");
    }
}

void ProgressDisplay::finished(const TerminalReport& report, std::size_t terminal) {
    std::lock_guard lock(mutex_);
    std::erase_if(running_, [&](const Running& r) { return r.terminal == terminal; });
    const std::string line = finished_line(report) + "\n" + healed_lines(report);
    if (live_) {
        redraw(line);
    } else {
        out_ << line << std::flush;
    }
}

void ProgressDisplay::redraw(const std::string& above) {
    std::string text;
    // Back to the first live line, then everything from there down anew.
    if (drawn_ > 0) text += "\r\x1b[" + std::to_string(drawn_) + "A";
    // Each line above cleared first: it may be drawn over a longer live line.
    for (std::size_t at = 0, end; (end = above.find('\n', at)) != std::string::npos; at = end + 1)
        text += "\x1b[2K" + above.substr(at, end - at + 1);
    const auto now = Clock::now();
    for (Running& r : running_) {
        const std::size_t done = done_[r.terminal].load(std::memory_order_relaxed);
        const double seconds = std::chrono::duration<double>(now - r.start).count();
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
        text +=
            "\x1b[2K" + live_line(addresses_[r.terminal], r.persons, done, rate, columns_) + "\n";
        r.drawn_done = done;
    }
    text += "\x1b[J";
    drawn_ = running_.size();
    out_ << text << std::flush;
}

}  // namespace brinmoor::cli
