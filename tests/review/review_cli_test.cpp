// brinmoor-export --review run as a child process over dated runs that the
// program itself made from terminal simulators on loopback: the findings it
// lists, the import files it writes, its lines and its exit status.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "history/run_lock.h"
#include "simulator/terminal_simulator.h"
#include "tests/cli/program_child.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor {
namespace {

namespace fs = std::filesystem;
using sim::TerminalSimulator;
using test_support::Child;
using test_support::Ended;
using test_support::read_file;
using test_support::utf8;
using test_support::write_file;

constexpr std::string_view bom = "\xEF\xBB\xBF";
constexpr std::string_view csv_header = "端末,区分,userId,名簿の名前,端末の名前,personId\r\n";

std::string folder_of(const std::string& address) {
    std::string name = address;
    for (char& c : name)
        if (c == ':') c = '_';
    return name;
}

std::vector<std::string> lines_of(const std::string& text, std::string_view end = "\n") {
    std::vector<std::string> lines;
    for (std::size_t at = 0, stop; (stop = text.find(end, at)) != std::string::npos;
         at = stop + end.size())
        lines.push_back(text.substr(at, stop - at));
    return lines;
}

// The only dated run in a terminal's folder.
fs::path only_run(const fs::path& terminal) {
    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(terminal))
        if (entry.is_directory()) runs.push_back(entry.path());
    EXPECT_EQ(runs.size(), 1u);
    return runs.empty() ? fs::path() : runs.front();
}

class ReviewProgram : public testing::Test {
protected:
    Ended run(const std::vector<std::string>& args) { return Child(args, work, temp.path()).wait(); }

    std::unique_ptr<TerminalSimulator> terminal(sim::Registry persons) {
        return std::make_unique<TerminalSimulator>(std::move(persons), sim::ServerOptions{});
    }

    sim::Person person(const std::string& id, const std::string& user, const std::string& name,
                       std::uint64_t seed) {
        return sim::make_person(id, user, name, {sim::make_jpeg(48, 64, seed)});
    }

    // A complete dated run of each terminal into dir, made by the program.
    void back_up(const std::vector<const TerminalSimulator*>& terminals) {
        std::vector<std::string> args{"--dated", "--dir", utf8(dir)};
        for (const TerminalSimulator* t : terminals) args.push_back(t->address());
        const Ended r = run(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }

    fs::path roster(const std::string& text) {
        write_file(roster_folder / "名簿.csv", text);
        return roster_folder / "名簿.csv";
    }

    test_support::TempDir temp{"review-cli"};
    fs::path work = [this] {
        fs::create_directories(temp.path() / "work");
        return temp.path() / "work";
    }();
    fs::path dir = temp.path() / "backup";
    fs::path roster_folder = [this] {
        fs::create_directories(temp.path() / "人事" / "faces");
        return temp.path() / "人事";
    }();
    fs::path output = temp.path() / "照合";
};

// Each case is a roster row or a registration of the head office's terminal
// (and the branch's), and what review.csv says of it.
TEST_F(ReviewProgram, EachKindOfFindingIsListedInRosterOrderThenTerminalOrder) {
    const auto head = terminal({
        person("p1", "1001", "山田 太郎", 1),    // a name with another blank: the same
        person("p2", "1002", "佐藤花子", 2),     // the roster has another name
        person("p3", "001003", "鈴木一郎", 3),   // the roster lost the leading zeros
        person("p4", "1004", "退職 者", 4),      // on no roster row: a leaver
        person("p5", "1005", "二重", 5),         // registered twice
        person("p6", "1005", "二重", 6),
        person("p7", "2001", "支店の人", 7),     // on the roster for the branch only
        person("p8", "0042", "ｶﾀｶﾅ", 8),         // half-width: the same after NFKC
    });
    const auto branch = terminal({
        person("b1", "2001", "支店の人", 11),
        person("b2", "1001", "山田太郎", 12),
    });
    back_up({head.get(), branch.get()});
    write_file(temp.path() / "terminals.txt", "# 拠点ごとの端末\n[本社]\n" + head->address() +
                                                  "\n[支店]\n" + branch->address() + "\n");
    write_file(roster_folder / "faces" / "1006_新人.jpg", sim::make_jpeg(60, 80, 21));
    const fs::path file = roster(
        "userId,name,端末\r\n"
        "1001,山田　太郎,\r\n"
        "1002,佐藤 葉子,本社\r\n"
        "1003,鈴木一郎,本社\r\n"
        "1005,二重,本社\r\n"
        "1006,新人,\r\n"
        "2001,支店の人,支店\r\n"
        "0042,カタカナ,本社\r\n");

    const Ended r = run({"--review", utf8(file), "--dir", utf8(dir), "--from",
                         utf8(temp.path() / "terminals.txt"), "--terminal-column", "端末",
                         "--output", utf8(output)});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    const std::string h = head->address(), b = branch->address();
    EXPECT_EQ(read_file(output / "review.csv"),
              std::string(bom) + std::string(csv_header) +
                  h + ",名前が違う,1002,佐藤 葉子,佐藤花子,p2\r\n" +
                  h + ",先頭の0,001003,鈴木一郎,鈴木一郎,p3\r\n" +
                  h + ",未登録,1006,新人,,\r\n" +
                  h + ",名簿にない,1004,,退職 者,p4\r\n" +
                  h + ",重複登録,1005,,二重,p5\r\n" +
                  h + ",重複登録,1005,,二重,p6\r\n" +
                  h + ",名簿にない,2001,,支店の人,p7\r\n" +
                  b + ",未登録,1006,新人,,\r\n");

    // The summary: registered, 名簿にない, 未登録, 名前が違う, the backup's time.
    const auto out = lines_of(r.out);
    ASSERT_GE(out.size(), 4u) << r.out;
    EXPECT_TRUE(out[0].starts_with("端末")) << r.out;
    EXPECT_TRUE(out[1].starts_with(h + "  ")) << r.out;
    EXPECT_NE(out[1].find("  8           2       1           1  20"), std::string::npos) << r.out;
    EXPECT_NE(out[2].find("  2           0       1           0  20"), std::string::npos) << r.out;
    EXPECT_EQ(out.back(), "照合の結果: '" + utf8(output) + "'");

    // Each import file is what --roster writes for the terminal's missing rows
    // (of the whole roster, only 1006 has a picture beside it).
    const Ended whole = run({"--roster", utf8(file), "--output", utf8(temp.path() / "all.csv")});
    ASSERT_EQ(whole.status, 1) << whole.err;
    const auto converted = lines_of(read_file(temp.path() / "all.csv"), "\r\n");
    ASSERT_EQ(converted.size(), 8u);
    for (const std::string& address : {h, b})
        EXPECT_EQ(read_file(output / ("import-" + folder_of(address) + ".csv")),
                  converted[0] + "\r\n" + converted[5] + "\r\n");
    EXPECT_TRUE(fs::exists(output / "review.html"));
}

// userIds that Excel or a typist changed: one row each of their own, not a
// leaver plus a new hire, and none of them in an import file.
TEST_F(ReviewProgram, UserIdsChangedOnTheWayAreOneRowEachAndNeverImported) {
    const auto t = terminal({
        person("p1", "1001", "山田", 1),
        person("p2", "051", "佐藤", 2),
        person("p3", "123456789012", "鈴木", 3),
        person("p4", "777", "田中", 4),
    });
    back_up({t.get()});
    const fs::path file = roster(
        "userId,name\r\n"
        " 1001 ,山田\r\n"
        "\xEF\xBC\x90\xEF\xBC\x95\xEF\xBC\x91,佐藤\r\n"  // ０５１
        "1.23457E+11,鈴木\r\n"
        "9.9E+20,高橋\r\n"
        "777,田中\r\n");
    const Ended r = run({"--review", utf8(file), "--dir", utf8(dir), "--output", utf8(output)});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    const std::string a = t->address();
    EXPECT_EQ(read_file(output / "review.csv"),
              std::string(bom) + std::string(csv_header) +
                  a + ",userId の表記,1001（名簿では  1001 ）,山田,山田,p1\r\n" +
                  a + ",userId の表記,051（名簿では ０５１）,佐藤,佐藤,p2\r\n" +
                  a + ",userId の表記,123456789012（名簿では 1.23457E+11：指数の形で桁が失われています）,鈴木,鈴木,p3\r\n" +
                  a + ",userId の表記,（名簿では 9.9E+20：指数の形で桁が失われています）,高橋,,\r\n");
    for (const auto& entry : fs::directory_iterator(output))
        EXPECT_FALSE(utf8(entry.path().filename()).starts_with("import-")) << entry.path();
}

// With no address and no --from, the backup folder's own terminals.txt is
// the list: its sites scope the roster's rows as they do given with --from.
TEST_F(ReviewProgram, TheBackupFoldersTerminalListIsReadWhenNoneIsGiven) {
    const auto head = terminal({person("p1", "1001", "山田", 1), person("p2", "2001", "支店の人", 2)});
    const auto branch = terminal({person("b1", "2001", "支店の人", 3)});
    back_up({head.get(), branch.get()});
    write_file(dir / "terminals.txt",
               "[本社]\n" + head->address() + "\n[支店]\n" + branch->address() + "\n");
    const fs::path file = roster("userId,name,端末\r\n1001,山田,本社\r\n2001,支店の人,支店\r\n");

    const Ended given = run({"--review", utf8(file), "--dir", utf8(dir), "--from",
                             utf8(dir / "terminals.txt"), "--terminal-column", "端末", "--output",
                             utf8(temp.path() / "given")});
    const Ended found = run({"--review", utf8(file), "--dir", utf8(dir), "--terminal-column", "端末",
                             "--output", utf8(output)});
    ASSERT_EQ(given.status, 1) << given.out << given.err;
    ASSERT_EQ(found.status, 1) << found.out << found.err;
    const std::string csv = read_file(output / "review.csv");
    EXPECT_EQ(csv, std::string(bom) + std::string(csv_header) + head->address() +
                       ",名簿にない,2001,,支店の人,p2\r\n");
    EXPECT_EQ(read_file(temp.path() / "given" / "review.csv"), csv);
}

TEST_F(ReviewProgram, EveryTerminalMatchingExitsZeroAndWritesNoImportFile) {
    const auto t = terminal({person("p1", "1", "山田　太郎", 1), person("p2", "2", "佐藤", 2)});
    back_up({t.get()});
    const fs::path file = roster("userId,name\r\n1,山田 太郎\r\n2,佐藤\r\n");
    const Ended r = run({"--review", utf8(file), "--dir", utf8(dir), "--output", utf8(output)});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(output / "review.csv"), std::string(bom) + std::string(csv_header));
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(output)) files.push_back(utf8(entry.path().filename()));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"review.csv", "review.html"}));
    // Found in the backup folder, the terminal is named by the address its run records.
    EXPECT_TRUE(lines_of(r.out).at(1).starts_with(t->address() + "  ")) << r.out;
}

// The backup used is the newest complete one; what is not usable is listed.
TEST_F(ReviewProgram, StaleDamagedAndMissingBackupsAreFindingsAndARunInProgressIsNeverUsed) {
    const auto fresh = terminal({person("p1", "1", "山田", 1)});
    const auto stale = terminal({person("p1", "1", "山田", 1)});
    const auto damaged = terminal({person("p1", "1", "山田", 1)});
    back_up({fresh.get(), stale.get(), damaged.get()});

    // Newer runs of the fresh terminal that must be passed over: one going
    // on now (its lock held), one that ended without completing; both hold
    // a leaver that the complete run does not.
    const fs::path fresh_folder = dir / folder_of(fresh->address());
    const fs::path complete = only_run(fresh_folder);
    const std::string leaver = ",personId,userId\r\n0,px,9999\r\n";
    fs::create_directories(fresh_folder / "2099-01-01_000000");
    write_file(fresh_folder / "2099-01-01_000000" / "out.csv", leaver);
    const auto lock = history::RunLock::take(fresh_folder / "2099-01-01_000000");
    ASSERT_TRUE(lock);
    fs::create_directories(fresh_folder / "2099-01-02_000000");
    write_file(fresh_folder / "2099-01-02_000000" / "out.csv", leaver);
    write_file(fresh_folder / "2099-01-02_000000" / "run-incomplete.json",
               R"({"address":"x","reason":"失敗"})");

    // Two days old.
    const fs::path stale_folder = dir / folder_of(stale->address());
    const std::time_t old = std::time(nullptr) - 48 * 3600;
    std::tm local{};
    localtime_r(&old, &local);
    char name[32];
    std::strftime(name, sizeof name, "%Y-%m-%d_%H%M%S", &local);
    fs::rename(only_run(stale_folder), stale_folder / name);

    const fs::path damaged_run = only_run(dir / folder_of(damaged->address()));
    write_file(damaged_run / "out.csv", read_file(damaged_run / "out.csv") + "1,p2,2\r\n");

    const fs::path file = roster("userId,name\r\n1,山田\r\n");
    const std::string gone = "127.0.0.1:1";
    const Ended r = run({"--review", utf8(file), "--dir", utf8(dir), "--max-age", "36", "--output",
                         utf8(output), fresh->address(), stale->address(), damaged->address(),
                         gone});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(read_file(output / "review.csv"),
              std::string(bom) + std::string(csv_header) + stale->address() +
                  ",古いバックアップ,,,,\r\n" + damaged->address() + ",バックアップ損傷,,,,\r\n" +
                  gone + ",記録なし,,,,\r\n");
    const auto err = lines_of(r.err);
    ASSERT_EQ(err.size(), 3u) << r.err;
    EXPECT_TRUE(err[0].starts_with("brinmoor-export: " + stale->address() + ": 古いバックアップ: 4"))
        << r.err;
    EXPECT_NE(err[1].find(": バックアップ損傷: '"), std::string::npos) << r.err;
    EXPECT_NE(err[1].find("out.csv' が '"), std::string::npos) << r.err;
    EXPECT_NE(err[1].find("SHA256SUMS' と一致しません"), std::string::npos) << r.err;
    EXPECT_TRUE(err[2].starts_with("brinmoor-export: " + gone + ": 記録なし: '")) << r.err;
    // The fresh terminal's row gives its complete run's time.
    const std::string label = utf8(complete.filename());
    const std::string when = label.substr(0, 10) + " " + label.substr(11, 2) + ":" +
                             label.substr(13, 2) + ":" + label.substr(15, 2);
    EXPECT_NE(lines_of(r.out).at(1).find(when), std::string::npos) << r.out;
}

TEST_F(ReviewProgram, APlainExportIsReadWithItsNamesFromItsPictures) {
    const auto t = terminal({person("p1", "1", "山田/太郎", 1), person("p2", "2", "佐藤", 2)});
    const Ended exported = run({"--dir", utf8(dir), t->address()});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // "/" cannot stand in a file name: the picture's name lost it, and the
    // roster's name is the same all the same.
    const fs::path file = roster("userId,name\r\n1,山田/太郎\r\n2,佐藤次郎\r\n");
    // The export's folder given as the backup folder, as "." from inside it.
    const Ended r = Child({"--review", utf8(file), "--output", utf8(output)},
                          dir / folder_of(t->address()), temp.path())
                        .wait();
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(read_file(output / "review.csv"),
              std::string(bom) + std::string(csv_header) + folder_of(t->address()) +
                  ",名前が違う,2,佐藤次郎,佐藤,p2\r\n");
    EXPECT_NE(read_file(output / "review.html").find("写真のファイル名から"), std::string::npos);
}

// Exit status 2: nothing is written, not even the output folder.
TEST_F(ReviewProgram, AnUnreadableRosterOrBackupFolderOrAWrongOptionWritesNothing) {
    const auto t = terminal({person("p1", "1", "山田", 1)});
    back_up({t.get()});
    write_file(roster_folder / "壊れた.csv", std::string("userId,name\r\n1,\0x\r\n", 19));
    write_file(roster_folder / "列.csv", "userId,name\r\n1,山田\r\n");
    // An HR export that was never made a roster: every registration would be a leaver.
    write_file(roster_folder / "社員.csv", "社員番号,氏名\r\n1,山田\r\n");
    const fs::path plain_file = roster_folder / "列.csv";
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const std::string o = utf8(output);
    const std::vector<Case> cases{
        {{"--review", utf8(roster_folder / "ない.csv"), "--dir", utf8(dir), "--output", o},
         "ない.csv"},
        {{"--review", utf8(roster_folder / "壊れた.csv"), "--dir", utf8(dir), "--output", o},
         "壊れた.csv"},
        {{"--review", utf8(roster_folder / "列.csv"), "--dir", utf8(dir), "--output", o,
          "--terminal-column", "端末"},
         "端末の列 \"端末\" がありません"},
        {{"--review", utf8(roster_folder / "社員.csv"), "--dir", utf8(dir), "--output", o},
         "名簿 '" + utf8(roster_folder / "社員.csv") + "' の見出しに userId の列がない"},
        {{"--review", utf8(plain_file), "--dir", utf8(dir), "--output", utf8(plain_file / "x")},
         "照合の結果のフォルダ '" + utf8(plain_file / "x") + "' を作れません: "},
        {{"--review", utf8(roster_folder / "列.csv"), "--dir", utf8(temp.path() / "ない"), "--output", o},
         "バックアップのフォルダがありません"},
        {{"--review", utf8(roster_folder / "列.csv"), "--dir", utf8(roster_folder), "--output", o},
         "端末のバックアップがありません"},
        {{"--review", utf8(roster_folder / "列.csv"), "--dated", t->address()},
         "--review は --dated と一緒には指定できません"},
        {{"--terminal-column", "端末", t->address()},
         "--terminal-column は --review と一緒に指定してください"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Ended r = run(c.args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("brinmoor-export: ")) << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_FALSE(fs::exists(output));
        EXPECT_TRUE(fs::is_empty(work));
    }
}

TEST_F(ReviewProgram, WithoutOutputANewFolderIsMadeInTheWorkingFolder) {
    const auto t = terminal({person("p1", "1", "山田", 1)});
    back_up({t.get()});
    const fs::path file = roster("userId,name\r\n1,山田\r\n");
    ASSERT_EQ(run({"--review", utf8(file), "--dir", utf8(dir)}).status, 0);
    ASSERT_EQ(run({"--review", utf8(file), "--dir", utf8(dir)}).status, 0);
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(work)) made.push_back(utf8(entry.path().filename()));
    std::sort(made.begin(), made.end());
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(made[0].starts_with("review-20")) << made[0];
    // Two in the same second: the second folder is new too.
    if (made[1].size() != made[0].size()) {
        EXPECT_EQ(made[1], made[0] + "_2");
    }
    for (const std::string& folder : made) EXPECT_TRUE(fs::exists(work / folder / "review.csv"));
}

TEST_F(ReviewProgram, HostileTextsStayCellsAndLinesAndTheBackupIsNotChanged) {
    const std::string hostile = "\"<b>x</b>,\r\n\x1b[2J../../etc";
    const auto t = terminal({person("p1", "../x", hostile, 1)});
    back_up({t.get()});
    const auto before = test_support::files_under(dir);
    const fs::path file = roster("userId,name\r\n1,山田\r\n");
    const Ended r = run({"--review", utf8(file), "--dir", utf8(dir), "--output", utf8(output)});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(read_file(output / "review.csv"),
              std::string(bom) + std::string(csv_header) + t->address() +
                  ",未登録,1,山田,,\r\n" + t->address() +
                  ",名簿にない,../x,,\"\"\"<b>x</b>,\r\n\x1b[2J../../etc\",p1\r\n");
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(test_support::files_under(dir), before);
    const std::string page = read_file(output / "review.html");
    EXPECT_EQ(page.find("<b>x"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos);
}

}  // namespace
}  // namespace brinmoor
