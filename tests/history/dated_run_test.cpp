// A dated run's end on real folders: what its mark records, marks of an
// earlier version, and a manifest or mark that cannot be written.

#include "history/dated_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/files/quoted_path.h"
#include "history/manifest.h"
#include "history/run_lock.h"
#include "history/run_marker.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor::history {
namespace {
namespace fs = std::filesystem;
using test_support::write_file;

class DatedEnd : public testing::Test {
protected:
    // A run folder as an export leaves it: out.csv and faces/.
    fs::path make_run(const std::string& name) {
        const fs::path run = terminal / name;
        fs::create_directories(run / "faces");
        write_file(run / "out.csv", "personId,userId\r\n");
        return run;
    }

    test_support::TempDir temp{"dated-end"};
    fs::path terminal = temp.path() / "127.0.0.1_8080";
};

TEST_F(DatedEnd, TheMarkRecordsEachPicturesSha256) {
    const fs::path run = make_run("2026-12-16_030000");
    const RunRecord record{"127.0.0.1:8080",
                           {{"p1", "u1"}},
                           {{"u1_a.jpg", {{100, 1700000000123456789}, sha256("a")}}}};
    mark_complete(run, record);
    const std::optional<RunRecord> read = completed_run(run);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->persons, record.persons);
    ASSERT_EQ(read->pictures.size(), 1u);
    EXPECT_EQ(read->pictures.at("u1_a.jpg").digest, sha256("a"));
    EXPECT_EQ(read->pictures.at("u1_a.jpg").stamp, (FileStamp{100, 1700000000123456789}));
}

// An earlier version recorded XXH64: its run is complete all the same, and its
// pictures are compared by their bytes.
TEST_F(DatedEnd, AnEarlierVersionsMarkStillReads) {
    const fs::path run = make_run("2026-12-16_030000");
    write_file(run / run_marker_name,
               R"({"persons":[{"personId":"p1","userId":"u1"}],"pictures":[)"
               R"({"file":"u1_a.jpg","size":100,"modified":5,"digest":"0123456789abcdef"}]})"
               "\n");
    const std::optional<RunRecord> read = completed_run(run);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->persons.size(), 1u);
    EXPECT_EQ(read->persons[0].person_id, "p1");
    EXPECT_TRUE(read->pictures.empty());
}

// As on a full disk: the step fails, the run stays unmarked and no earlier
// run is removed, though keep 1 would remove both.
TEST_F(DatedEnd, AManifestOrMarkThatCannotBeWrittenLeavesTheRunUnmarkedAndRemovesNothing) {
    for (const char* in_the_way : {manifest_name, run_marker_name}) {
        SCOPED_TRACE(in_the_way);
        fs::remove_all(terminal);
        const std::vector<fs::path> earlier{make_run("2026-12-14_030000"),
                                            make_run("2026-12-15_030000")};
        for (const fs::path& run : earlier) mark_complete(run, {});
        const fs::path run = make_run("2026-12-16_030000");
        // A folder where the file should go, which no file can replace.
        fs::create_directory(run / in_the_way);
        DatedExport dated(run, plan_dated_runs({run}, 1).front(), {});
        EXPECT_THROW(dated.complete(), std::runtime_error);
        EXPECT_FALSE(completed_run(run));
        for (const fs::path& e : earlier) EXPECT_TRUE(completed_run(e)) << e;
    }
}

TEST_F(DatedEnd, TheManifestListsEveryFileOfTheRunButItselfAndTheMark) {
    const fs::path first = make_run("2026-12-15_030000");
    mark_complete(first, {});
    const fs::path run = make_run("2026-12-16_030000");
    DatedExport dated(run, plan_dated_runs({run}, std::nullopt).front(), {});
    dated.picture_writer()(run / "faces" / "u1_a.jpg", "picture");
    dated.complete();
    const std::optional<std::vector<ManifestEntry>> manifest = read_manifest(run);
    ASSERT_TRUE(manifest);
    const auto line = [&](const std::string& name) {
        return ManifestEntry{name, sha256(test_support::read_file(run / name))};
    };
    EXPECT_EQ(*manifest, (std::vector<ManifestEntry>{
                             line("changes-since-2026-12-15_030000.csv"),
                             line("changes-since-2026-12-15_030000.html"),
                             {"faces/u1_a.jpg", sha256("picture")},
                             {"out.csv", sha256("personId,userId\r\n")},
                         }));
    EXPECT_EQ(completed_run(run)->pictures.at("u1_a.jpg").digest, sha256("picture"));
}

// A run holds its lock while it runs: a second take fails, and once it lets
// go nothing of the lock is left.
TEST_F(DatedEnd, ARunsLockIsItsAloneWhileItRunsAndLeavesNothing) {
    const fs::path run = make_run("2026-12-16_030000");
    EXPECT_FALSE(run_in_progress(run));
    {
        std::optional<RunLock> lock = RunLock::take(run);
        ASSERT_TRUE(lock);
        EXPECT_TRUE(run_in_progress(run));
        EXPECT_FALSE(RunLock::take(run));
    }
    EXPECT_FALSE(run_in_progress(run));
    EXPECT_FALSE(fs::exists(run / run_lock_name));
}

// A lock that cannot be taken said in Japanese, the folder named, the
// system's reason after it: the console printed it in English.
TEST_F(DatedEnd, ALockThatCannotBeTakenIsSaidInJapanese) {
    const fs::path run = make_run("2026-12-16_030000");
    fs::create_directory(run / run_lock_name);
    try {
        (void)RunLock::take(run);
        ADD_FAILURE() << "no refusal";
    } catch (const std::runtime_error& e) {
        const std::string said = e.what();
        const std::string sentence = "実行フォルダ " + quoted_path(run) + " をロックできません: ";
        EXPECT_TRUE(said.starts_with(sentence)) << said;
        EXPECT_GT(said.size(), sentence.size()) << said;
    }
}

// keep 1 after a run: the older complete runs and a dead run go, a run whose
// lock is held stays, however old.
TEST_F(DatedEnd, KeepNeverRemovesARunInProgress) {
    const fs::path held = make_run("2026-12-13_030000");
    const std::optional<RunLock> lock = RunLock::take(held);
    ASSERT_TRUE(lock);
    const fs::path dead = make_run("2026-12-14_030000");
    const fs::path complete = make_run("2026-12-15_030000");
    mark_complete(complete, {});
    const fs::path current = make_run("2026-12-16_030000");
    mark_complete(current, {});
    EXPECT_EQ(prune_runs(terminal, 1, current), (std::vector<fs::path>{dead, complete}));
    EXPECT_TRUE(fs::exists(held / "out.csv"));
    EXPECT_TRUE(run_in_progress(held));
}

// The share a run reads back: within any read_back_cycle consecutive rounds
// each picture is due exactly once, and a round's share is about a seventh.
TEST(ReadBack, EveryPictureIsDueOnceInAnyCycleOfRounds) {
    std::size_t due_in_round_0 = 0;
    for (int person = 0; person < 700; ++person) {
        const std::string picture = std::to_string(1000 + person) + "_佐藤.jpg";
        due_in_round_0 += read_back_due(picture, 0);
        for (std::uint64_t first : {0u, 3u, 1000u}) {
            SCOPED_TRACE(picture + " from round " + std::to_string(first));
            int due = 0;
            for (std::uint64_t round = first; round < first + read_back_cycle; ++round)
                due += read_back_due(picture, round);
            EXPECT_EQ(due, 1);
        }
    }
    EXPECT_GT(due_in_round_0, 50u);
    EXPECT_LT(due_in_round_0, 150u);
}

}  // namespace
}  // namespace brinmoor::history
