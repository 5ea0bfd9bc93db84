// The run over many terminals with calls made here instead of over HTTP: how
// many exports run at once, what each terminal is sent, and what a cancel does.

#include "fleet/fleet_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/export/export_report.h"
#include "core/json/json.h"
#include "tests/temp_dir.h"

namespace brinmoor::fleet {
namespace {
namespace fs = std::filesystem;
using json::Array;
using json::Object;
using json::Value;
using Outcome = TerminalReport::Outcome;

constexpr std::size_t persons_per_terminal = 3;

// Terminals that each serve three persons with a tiny picture, and a record
// of what every terminal was asked, in order.
class Fleet : public testing::Test {
protected:
    std::vector<Terminal> terminals(std::size_t count) {
        std::vector<Terminal> list;
        for (std::size_t i = 0; i < count; ++i) {
            const fs::path folder = temp.path() / std::to_string(i);
            fs::create_directories(folder / "faces");
            list.push_back({"10.0.0." + std::to_string(i + 1), folder});
        }
        return list;
    }

    RegistryCalls calls() {
        RegistryCalls c;
        c.query_all_person = [this](const std::string& address, const CancelToken& cancel) {
            // The Call lives until the lambda returns, so the terminal counts as busy while its
            // reply is being built too.
            const Call call(*this, address, "list", cancel);
            Array records;
            for (std::size_t p = 0; p < persons_per_terminal; ++p)
                records.push_back(Value(Object{{"personId", "p" + std::to_string(p)},
                                               {"userId", "u" + std::to_string(p)}}));
            return ListReply{200, Value(Object{{"data", Value(std::move(records))}})};
        };
        c.query_person = [this](const std::string& address, const std::string& id,
                                const CancelToken& cancel) {
            const Call call(*this, address, id, cancel);
            Object face{{"orgimg", "data:image/jpeg;base64,/9j/4AAQ"}};
            return Value(Object{
                {"data", Value(Object{{"name", "n" + id}, {"faces", Value(Array{Value(face)})}})}});
        };
        return c;
    }

    FleetEvents counting_events() {
        FleetEvents e;
        // Keeps the highest number of exports seen running at once. A failed exchange reloads
        // seen, so the loop ends as soon as this thread has stored its count or another has stored
        // one at least as high.
        e.started = [this](std::size_t) {
            const int now = ++running;
            int seen = most_running.load();
            while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
            }
        };
        e.finished = [this](std::size_t, const TerminalReport&) { --running; };
        return e;
    }

    // One call in flight: recorded, checked against a second call to the same
    // terminal at once, failing or cancelling as planned.
    struct Call {
        Call(Fleet& f, const std::string& address, const std::string& what,
             const CancelToken& cancel)
            : fleet(f), address(address) {
            {
                // The lock covers only the bookkeeping. Held through the pause below, it would
                // make calls to different terminals wait for each other.
                std::lock_guard lock(f.mutex);
                f.asked[address].push_back(what);
                if (++f.in_flight[address] > 1) f.overlapping_calls = true;
            }
            // Holds the call open for a moment, so that a second call to the same terminal has a
            // chance to overlap it.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Cancels before the check below, so the call that triggers the cancel is itself
            // recorded in asked and then throws.
            if (what == f.cancel_at) f.token.cancel();
            if (f.token.cancelled() || cancel.cancelled()) {
                // A constructor that throws gets no destructor call, so the in-flight count has to
                // be lowered here by hand.
                leave();
                throw Cancelled();
            }
            if (address == f.failing_address) {
                leave();
                throw std::runtime_error("list request to " + address + " failed: refused");
            }
        }
        ~Call() {
            if (!left) leave();
        }
        void leave() {
            std::lock_guard lock(fleet.mutex);
            --fleet.in_flight[address];
            left = true;
        }
        Fleet& fleet;
        std::string address;
        bool left = false;
    };

    test_support::TempDir temp{"fleet-export"};
    // Given to export_fleet by the tests and cancelled from inside a call when cancel_at matches
    // what is asked.
    CancelToken token;
    std::string cancel_at;
    std::string failing_address;
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> asked;
    std::map<std::string, int> in_flight;
    bool overlapping_calls = false;
    std::atomic<int> running{0};
    std::atomic<int> most_running{0};
};

TEST_F(Fleet, NoMoreThanJobsAtOnceEachTerminalOneCallAtATime) {
    // One job, fewer jobs than the seven terminals, and more jobs than terminals.
    for (unsigned jobs : {1u, 3u, 20u}) {
        SCOPED_TRACE(jobs);
        // The rounds share one fixture, so what was asked must be emptied or the second round
        // would find each terminal's four calls twice.
        asked.clear();
        most_running = 0;
        const auto list = terminals(7);
        const auto reports = export_fleet(list, calls(), jobs, token, counting_events());
        ASSERT_EQ(reports.size(), list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(reports[i].address, list[i].address);
            EXPECT_EQ(reports[i].outcome, Outcome::Completed);
            EXPECT_EQ(reports[i].persons, persons_per_terminal);
            EXPECT_EQ(reports[i].pictures, persons_per_terminal);
            EXPECT_EQ(asked[list[i].address], (std::vector<std::string>{"list", "p0", "p1", "p2"}));
        }
        // Only an upper bound is checked, because how many exports really overlap depends on
        // thread scheduling.
        EXPECT_LE(most_running.load(), static_cast<int>(jobs));
        EXPECT_FALSE(overlapping_calls);
    }
}

TEST_F(Fleet, AFailureEndsOnlyItsTerminalWithTheWindowsLine) {
    // The second terminal, so one on each side of it must still complete.
    failing_address = "10.0.0.2";
    const auto reports = export_fleet(terminals(3), calls(), 2, token);
    EXPECT_EQ(reports[0].outcome, Outcome::Completed);
    EXPECT_EQ(reports[1].outcome, Outcome::Failed);
    EXPECT_EQ(reports[1].reason,
              failure_line("10.0.0.2", "list request to 10.0.0.2 failed: refused"));
    EXPECT_EQ(reports[2].outcome, Outcome::Completed);
}

TEST_F(Fleet, ACancelStopsTheRunningExportAndStartsNoOther) {
    // With one job the first terminal lists its three persons, fetches p0 and is cancelled in the
    // call for p1. That gives 3 persons but 1 picture.
    cancel_at = "p1";
    FleetEvents events;
    std::vector<std::size_t> started;
    events.started = [&](std::size_t t) { started.push_back(t); };
    const auto reports = export_fleet(terminals(3), calls(), 1, token, events);
    EXPECT_EQ(started, std::vector<std::size_t>{0});
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].outcome, Outcome::Cancelled);
    EXPECT_EQ(reports[0].persons, persons_per_terminal);
    EXPECT_EQ(reports[0].pictures, 1u);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(reports[i].outcome, Outcome::Cancelled);
        // No value, rather than 0, because these terminals were never asked for their list.
        EXPECT_EQ(reports[i].persons, std::nullopt);
        EXPECT_EQ(reports[i].address, "10.0.0." + std::to_string(i + 1));
    }
    // A terminal gets an entry in asked only when a call reaches it, so one entry means the other
    // two were never contacted.
    EXPECT_EQ(asked.size(), 1u);

    asked.clear();
    // The token is still cancelled from the first run, so even with more jobs than terminals no
    // call may go out.
    const auto none = export_fleet(terminals(2), calls(), 4, token);
    EXPECT_TRUE(asked.empty());
    for (const auto& r : none) EXPECT_EQ(r.outcome, Outcome::Cancelled);
}

}  // namespace
}  // namespace brinmoor::fleet
