// The fleet backup as one job, with the real client against simulators over
// loopback: what it reports, what it leaves on the disk, what it refuses and
// what a cancel does.

#include "fleet/fleet_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/export/cancellation.h"
#include "fleet/fleet_error.h"
#include "history/incomplete_run.h"
#include "net/registry_client.h"
#include "simulator/terminal_simulator.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor::fleet {
namespace {
namespace fs = std::filesystem;
using Outcome = TerminalReport::Outcome;
using sim::TerminalSimulator;

class FleetJob : public testing::Test {
protected:
    // The simulator is held by the returned pointer, so a test must keep it for as long as the run
    // may send requests to its address.
    std::unique_ptr<TerminalSimulator> terminal(std::size_t persons, std::uint64_t seed) {
        return std::make_unique<TerminalSimulator>(
            sim::generate_registry({.persons = persons, .face_bytes = 1500, .seed = seed}));
    }

    static std::string folder_of(std::string address) {
        for (char& c : address)
            if (c == ':') c = '_';
        return address;
    }

    test_support::TempDir temp{"fleet-job"};
    // Built from temp, which must therefore be declared first. The folder is not created here, so
    // a test can tell whether the run made it.
    fs::path dir = temp.path() / "backup";
};

TEST_F(FleetJob, ADatedRunReportsEachTerminalOnceWithItsRunFolderAndWritesThePage) {
    const auto a = terminal(4, 11);
    const auto b = terminal(2, 12);
    // The first terminal is listed twice, under two sites, and must still be exported and reported
    // once.
    FleetRequest request{.terminals = {{a->address(), "list.txt の 2 行目", "本社"},
                                       {b->address(), "list.txt の 3 行目", "本社"},
                                       {a->address(), "list.txt の 5 行目", "警備"}},
                         .dir = dir,
                         .dated = true,
                         .jobs = 2};
    std::vector<std::string> prepared;
    // Atomic because two jobs may report their events from different threads.
    std::atomic<int> started{0}, finished{0};
    FleetEvents events;
    events.prepared = [&](const std::vector<Terminal>& terminals) {
        // Told before any export, with the folders already made.
        EXPECT_EQ(started.load(), 0);
        for (const Terminal& t : terminals) {
            EXPECT_TRUE(fs::is_directory(t.folder / "faces")) << test_support::utf8(t.folder);
            prepared.push_back(t.address);
        }
    };
    events.started = [&](std::size_t) { ++started; };
    events.finished = [&](std::size_t, const TerminalReport&) { ++finished; };

    const FleetResult result = run_fleet(request, http_registry_calls(), events, never_cancelled());

    EXPECT_EQ(prepared, (std::vector<std::string>{a->address(), b->address()}));
    EXPECT_EQ(started.load(), 2);
    EXPECT_EQ(finished.load(), 2);
    // The failure text is streamed only when the check fails, which is exactly when the optional
    // holds a value to dereference.
    EXPECT_FALSE(result.finish_failure) << *result.finish_failure;
    ASSERT_EQ(result.terminals.size(), 2u);
    // Reports are expected in the order in which the addresses first appear in the request,
    // whichever export ends first.
    const struct {
        std::string address;
        std::size_t persons;
    } expected[] = {{a->address(), 4}, {b->address(), 2}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const TerminalReport& r = result.terminals[i];
        SCOPED_TRACE(r.address);
        EXPECT_EQ(r.address, expected[i].address);
        EXPECT_EQ(r.outcome, Outcome::Completed) << r.reason;
        EXPECT_EQ(r.persons, expected[i].persons);
        EXPECT_EQ(r.pictures, expected[i].persons);
        ASSERT_TRUE(r.changes);
        // The backup folder is new, so neither terminal has an earlier run to be compared with.
        EXPECT_TRUE(r.changes->first);
        EXPECT_FALSE(r.lock_failure);
        // A dated run lies one level below the terminal's folder, so it is the parent that carries
        // the address.
        EXPECT_EQ(r.folder.parent_path(), dir / folder_of(r.address));
        EXPECT_TRUE(fs::exists(r.folder / "run-complete.json"));
        EXPECT_TRUE(fs::exists(r.folder / "out.csv"));
        // The run has ended: its lock is gone.
        EXPECT_FALSE(fs::exists(r.folder / "run.lock"));
    }
    const std::string index = test_support::read_file(dir / "index.html");
    // Three entries but two terminals. The second site looked for below comes only from the
    // repeated entry, so finding it shows that merging the entries kept it.
    EXPECT_NE(index.find("端末 <strong>2</strong> 台"), std::string::npos) << index;
    EXPECT_NE(index.find("警備"), std::string::npos) << index;
}

TEST_F(FleetJob, TwoAddressesForOneFolderAreRefusedBeforeAnythingIsSentOrMade) {
    const auto a = terminal(1, 13);
    // Different spellings that meet on the disk: the colon in one address and the slash in the
    // other both turn into an underscore before the port.
    FleetRequest request{
        .terminals = {{a->address(), "コマンドライン"},
                      {"127.0.0.1/" + std::to_string(a->port()), "list.txt の 1 行目"}},
        .dir = dir,
        .dated = true};
    bool prepared = false;
    FleetEvents events;
    events.prepared = [&](const std::vector<Terminal>&) { prepared = true; };
    try {
        (void)run_fleet(request, http_registry_calls(), events, never_cancelled());
        // Reached only when run_fleet returns normally. It records a failure without leaving the
        // test, so the checks after the catch still run.
        ADD_FAILURE() << "not refused";
    } catch (const FleetRefused& e) {
        // The message has to name the shared folder and, for both addresses, the spelling as given
        // and the place it came from, so that the user can find the entry to correct.
        EXPECT_EQ(std::string(e.what()),
                  "2 つのアドレスが同じフォルダ " + folder_of(a->address()) + " になります: \"" +
                      a->address() + "\"（コマンドライン）と \"127.0.0.1/" +
                      std::to_string(a->port()) + "\"（list.txt の 1 行目）");
    }
    // The clash has to be found before folders are prepared: no event, no backup folder, and no
    // request at the simulator.
    EXPECT_FALSE(prepared);
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_TRUE(a->requests().empty());
}

TEST_F(FleetJob, ACancelledRunSendsNothingAndItsDatedEndIsStillWritten) {
    const auto a = terminal(3, 14);
    const FleetRequest request{
        .terminals = {{a->address(), "コマンドライン"}}, .dir = dir, .dated = true};
    CancelToken cancel;
    // Cancelled before the run begins, so the outcome does not depend on how far an export gets.
    cancel.cancel();
    const FleetResult result = run_fleet(request, http_registry_calls(), {}, cancel);

    ASSERT_EQ(result.terminals.size(), 1u);
    EXPECT_EQ(result.terminals[0].outcome, Outcome::Cancelled);
    EXPECT_TRUE(a->requests().empty());
    EXPECT_FALSE(result.finish_failure);
    // The run folder exists although nothing was exported, because folders are prepared first. The
    // reason for the missing backup is then kept inside it.
    const auto record = history::incomplete_record(result.terminals[0].folder);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->reason, "書き出しを中止しました。");
    EXPECT_TRUE(fs::exists(dir / "index.html"));
}

TEST_F(FleetJob, AFleetPageThatCannotBeWrittenIsTheResultsFinishFailure) {
    const auto a = terminal(2, 15);
    // A folder standing where the page belongs makes writing it fail even for root, whom folder
    // permissions would not stop.
    fs::create_directories(dir / "index.html");
    const FleetRequest request{
        .terminals = {{a->address(), "コマンドライン"}}, .dir = dir, .dated = true};
    const FleetResult result = run_fleet(request, http_registry_calls(), {}, never_cancelled());

    ASSERT_EQ(result.terminals.size(), 1u);
    // The terminal's own backup is finished by then, so the failed page must show up in
    // finish_failure and leave this outcome alone.
    EXPECT_EQ(result.terminals[0].outcome, Outcome::Completed) << result.terminals[0].reason;
    ASSERT_TRUE(result.finish_failure);
    EXPECT_NE(result.finish_failure->find("index.html"), std::string::npos)
        << *result.finish_failure;
}

}  // namespace
}  // namespace brinmoor::fleet
