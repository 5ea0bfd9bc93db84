// The console program's pure parts: the command line, folder names, the
// address file and what the console shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "cli/address_list.h"
#include "cli/folder_name.h"
#include "cli/options.h"
#include "cli/progress_display.h"
#include "cli/summary.h"
#include "cli/verify_display.h"
#include "cli/verify_report.h"
#include "fleet/fleet_report.h"
#include "history/change_report.h"
#include "history/run_history.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor::cli {
namespace {
namespace fs = std::filesystem;
using namespace brinmoor::history;
using test_support::TempDir;
using test_support::utf8;
using test_support::write_file;

// Most tests here feed tables of inputs to parsers, naming functions and text writers and compare
// the exact text, while the last one runs a live display against threads that report at once.
// usage_error_of turns a thrown UsageError into its message so that a test can search it for
// words; a call that throws nothing gives a fixed text without those words, and other exceptions
// pass through. report builds a terminal's result, to which the summary tests add figures. The
// tests share no data, and only SharedText is read and written by several threads, under its
// mutex.
std::string usage_error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const UsageError& e) {
        return e.what();
    }
    return "(no usage error)";
}

// The rows mix "--name value" with "--name=value" and put options between addresses, whose order
// must survive. Without options the folder is "." and the jobs are 4. In the last row "-odd"
// follows --dir and is taken as its value, although it starts with a dash.
TEST(ParseArguments, ReadsOptionsAndAddressesInOrder) {
    const struct {
        std::vector<std::string> args;
        std::string dir;
        std::string from;
        unsigned jobs;
        bool dated;
        std::vector<std::string> addresses;
    } cases[] = {
        {{"192.168.1.100:8080"}, ".", "", 4, false, {"192.168.1.100:8080"}},
        {{"a", "--dir", "out", "b", "--jobs", "12", "--dated", "c"},
         "out",
         "",
         12,
         true,
         {"a", "b", "c"}},
        {{"--dir=バックアップ", "--from=list.txt", "--jobs=1"},
         "バックアップ",
         "list.txt",
         1,
         false,
         {}},
        {{"--from", "list.txt", "--dir", "-odd"}, "-odd", "list.txt", 4, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Options o = parse_arguments(c.args);
        EXPECT_EQ(utf8(o.dir), c.dir);
        // from is optional; this comparison reads an absent one as "", so it cannot tell absent
        // from empty.
        EXPECT_EQ(o.from ? utf8(*o.from) : "", c.from);
        EXPECT_EQ(o.jobs, c.jobs);
        EXPECT_EQ(o.dated, c.dated);
        EXPECT_EQ(o.addresses, c.addresses);
        EXPECT_FALSE(o.help || o.version);
    }
}

// --keep may stand before --dated, so whether the two go together can be judged only once the
// whole command line is read.
TEST(ParseArguments, KeepGoesWithDated) {
    EXPECT_EQ(parse_arguments({"--dated", "--keep", "30", "a"}).keep, 30u);
    EXPECT_EQ(parse_arguments({"--keep=1", "--dated", "a"}).keep, 1u);
    // Without --keep the optional stays empty; 0 cannot mean "not given", since --keep 0 is
    // refused as an error.
    EXPECT_FALSE(parse_arguments({"--dated", "a"}).keep);
}

// What follows --help or --version is not judged: "--no-such" and "--jobs 0" would each be refused
// on their own, yet here neither throws.
TEST(ParseArguments, HelpAndVersionEndTheReading) {
    EXPECT_TRUE(parse_arguments({"1.2.3.4", "--help", "--no-such"}).help);
    EXPECT_TRUE(parse_arguments({"-h"}).help);
    EXPECT_TRUE(parse_arguments({"--version", "--jobs", "0"}).version);
    EXPECT_NE(usage_text().find("例:"), std::string::npos);
}

TEST(ParseArguments, RefusesBadOptionsWithTheirName) {
    const struct {
        std::vector<std::string> args;
        // A part of the message, not the whole. Rows that hold just a quoted value, such as
        // "\"+3\"", check that the refused text is repeated exactly as typed, including a leading
        // space or an empty value. The twenty-digit number is beyond even 64 bits and has to be
        // refused, not wrapped round to a small count.
        std::string says;
    } cases[] = {
        {{"--dri", "x"}, "不明なオプションです: \"--dri\""},
        {{"-j", "2"}, "不明なオプションです: \"-j\""},
        {{"-"}, "不明なオプションです: \"-\""},
        {{"a", "--dir"}, "--dir の後に値がありません"},
        {{"a", "--from"}, "--from の後に値がありません"},
        {{"a", "--jobs"}, "--jobs の後に値がありません"},
        {{"--dir="}, "--dir の値が空です"},
        {{"--jobs", "0"}, "--jobs には 1 以上の整数を指定してください: \"0\""},
        {{"--jobs", "-3"}, "\"-3\""},
        {{"--jobs", "+3"}, "\"+3\""},
        {{"--jobs", " 3"}, "\" 3\""},
        {{"--jobs=3x"}, "\"3x\""},
        {{"--jobs="}, "\"\""},
        {{"--jobs", "99999999999999999999"}, "\"99999999999999999999\""},
        {{"--jobs", "2", "--jobs", "3"}, "--jobs が二度指定されています"},
        {{"--dir", "a", "--dir=b"}, "--dir が二度指定されています"},
        {{"--dated", "--dated"}, "--dated が二度指定されています"},
        {{"--dated=yes"}, "--dated は値をとりません"},
        {{"--help=1"}, "--help は値をとりません"},
        {{"--keep", "3", "a"}, "--keep は --dated と一緒に指定してください"},
        {{"--dated", "--keep", "0"}, "--keep には 1 以上の整数を指定してください: \"0\""},
        {{"--dated", "--keep", "-1"}, "\"-1\""},
        {{"--dated", "--keep"}, "--keep の後に値がありません"},
        {{"--review", "r.csv", "--jobs", "2"}, "--review は --jobs と一緒には指定できません"},
        {{"--review", "r.csv", "--verify"}, "--review は --verify と一緒には指定できません"},
        {{"--review", "r.csv", "--roster", "r.csv"}, "--review は --roster と一緒には指定できません"},
        {{"--review", "r.csv", "--terminal-column="}, "--terminal-column の値が空です"},
        {{"--picture-column", "p", "a"}, "--picture-column は --roster か --review と一緒に"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // The parser runs a second time for the failure text only when the check fails, because
        // the streamed part is not evaluated otherwise.
        EXPECT_NE(usage_error_of([&] { parse_arguments(c.args); }).find(c.says), std::string::npos)
            << usage_error_of([&] { parse_arguments(c.args); });
    }
}

TEST(PortableFolderName, ReplacesWhatWindowsNamesCannotHold) {
    const struct {
        std::string address;
        std::string name;
    } cases[] = {
        {"192.168.1.100:8080", "192.168.1.100_8080"},
        {"192.168.1.100", "192.168.1.100"},
        {"1.2.3.4:80/api\\x", "1.2.3.4_80_api_x"},
        {"1.2.3.4*?\"<>|", "1.2.3.4______"},
        {std::string("1.2.3.4\0\t\x1b\x7f", 11), "1.2.3.4____"},
        {"1.2.3.4:80/..", "1.2.3.4_80___"},
        {"1.2.3.4. .", "1.2.3.4___"},
        {"1.2.3.4:80/端末 A", "1.2.3.4_80_端末 A"},
        {"..", "__"},
        {".", "_"},
        {"", "_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const std::string name = portable_folder_name(c.address);
        EXPECT_EQ(name, c.name);
        // One folder below its base, whatever the address held.
        const fs::path base = "backup";
        // Building the path from char8_t text makes it read the bytes as UTF-8 on every platform;
        // a plain char string would be taken in the native narrow encoding, which on Windows can
        // spoil the Japanese names.
        const fs::path placed = base / fs::path(std::u8string(name.begin(), name.end()));
        // A separator left in the name would show here: "a/b" would have the parent "backup/a"
        // instead of "backup".
        EXPECT_EQ(placed.parent_path(), base);
        EXPECT_EQ(utf8(placed.filename()), name);
    }
}

TEST(PortableFolderName, TrailingDotsAndCaseNeverJoinTwoAddressesUnnoticed) {
    // Windows would store "1.2.3.4:80." as "1.2.3.4_80" and ignores case.
    EXPECT_NE(portable_folder_name("1.2.3.4:80."), portable_folder_name("1.2.3.4:80"));
    // The folder name keeps its case; folder_key is what makes names equal that differ only in
    // case, so clashes have to be looked for by key and not by name.
    EXPECT_EQ(folder_key(portable_folder_name("1.2.3.4:80/Door")),
              folder_key(portable_folder_name("1.2.3.4:80/dOOR")));
    EXPECT_NE(folder_key("1.2.3.4_80"), folder_key("1.2.3.4_81"));
}

// std::tm counts years from 1900 and months from 0, so tm_mon 11 is December. Every field is
// padded with zeros to a fixed width, which makes the order of the names as text the order of
// their times.
TEST(DatedFolderName, IsTheLocalTimeToTheSecond) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 16;
    t.tm_hour = 3;
    EXPECT_EQ(dated_folder_name(t), "2026-12-16_030000");
    t.tm_hour = 23;
    t.tm_min = 5;
    t.tm_sec = 9;
    EXPECT_EQ(dated_folder_name(t), "2026-12-16_230509");
}

// A suffix counts from 2 and has no leading zero, so "_0", "_1" and "_02" are refused, as is a
// number too long for 32 bits. Anything else in the folder, such as "notes" or a renamed "….old",
// must not pass for a run.
TEST(DatedRunName, OnlyTheNamesDatedGivesInTheOrderOfTheirStart) {
    const struct {
        std::string name;
        bool dated;
    } cases[] = {
        {"2026-12-16_030000", true},   {"2026-12-16_030000_2", true},
        {"2026-12-16_030000_12", true}, {"2026-12-16_030000_1", false},
        {"2026-12-16_030000_0", false}, {"2026-12-16_030000_02", false},
        {"2026-12-16_030000_", false},  {"2026-12-16_030000_x", false},
        {"2026-12-16_03000", false},    {"2026-12-16 030000", false},
        {"2026-12-16_030000.old", false}, {"notes", false},
        {"", false},                    {"2026-12-16_030000_99999999999", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_dated_run_name(c.name), c.dated);
    }
    // Plain text order would put "_10" before "_2"; the suffix has to be compared as a number, and
    // a name without one comes before "_2" of the same second.
    const std::vector<std::string> order{"2026-12-15_235959", "2026-12-16_030000",
                                         "2026-12-16_030000_2", "2026-12-16_030000_10",
                                         "2026-12-16_030001"};
    // Both directions are checked, so a comparison that calls two different runs equal, or each
    // before the other, fails.
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_TRUE(started_before(order[i], order[i + 1]));
        EXPECT_FALSE(started_before(order[i + 1], order[i]));
    }
}

TEST(DatedRunName, GivesTheLocalStartTimeOfTheRun) {
    // The suffix "_3" only tells runs of one second apart; it is dropped from the time, as the
    // formatting back shows.
    const std::optional<std::tm> start = run_start("2026-12-16_230509_3");
    ASSERT_TRUE(start);
    EXPECT_EQ(dated_folder_name(*start), "2026-12-16_230509");
    // -1 leaves it to mktime to find out whether daylight saving time applies on that date; 0
    // would put summer runs an hour off in zones that have it.
    EXPECT_EQ(start->tm_isdst, -1);
    // The first four have the right shape but a field out of range: month 13, day 0, hour 25,
    // minute 61. They give an empty optional and are not carried over into the next month, day or
    // hour.
    for (const char* name : {"2026-13-16_230509", "2026-12-00_030000", "2026-12-16_250000",
                             "2026-12-16_036100", "notes"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(run_start(name));
    }
}

// The byte order mark at the start lets Excel recognise UTF-8. A field with a comma, a quote, a
// line break or a NUL is put in quotes and its own quotes are doubled, so u"2 becomes "u""2". Rows
// always have four columns: persons leave the last one empty, pictures the two in the middle.
TEST(ChangeReport, ExcelReadsItAndEveryFieldStaysWhole) {
    using namespace std::string_literals;
    RunChanges changes;
    changes.persons_added = {{"p,1", "u\"2"}};
    // A NUL is quoted as out.csv quotes it, so that no reader ends the field there.
    changes.persons_removed = {{"p3", "u3"}, {"p7", std::string("u\0" "7", 3)}};
    changes.pictures_added = {"u4_a.jpg"};
    changes.pictures_removed = {"u5_\r\nb.jpg"};
    changes.pictures_replaced = {"u6_c.jpg"};
    std::ostringstream out;
    write_change_report(changes, out);
    // The s suffix on one piece makes the whole joined literal a std::string that knows its
    // length, so the NUL in the p7 row does not end the expected text. "\0" and "7" are separate
    // pieces because "\07" would be read as one octal escape.
    EXPECT_EQ(out.str(),
              "\xEF\xBB\xBF変更,personId,userId,写真\r\n"
              "人物追加,\"p,1\",\"u\"\"2\",\r\n"
              "人物削除,p3,u3,\r\n"
              "人物削除,p7,\"u\0" "7\",\r\n"s
              "写真追加,,,u4_a.jpg\r\n"
              "写真削除,,,\"u5_\r\nb.jpg\"\r\n"
              "写真差し替え,,,u6_c.jpg\r\n");
}

TEST(ChangeReport, PersonsByIdAndUserIdPicturesByName) {
    const std::vector<RunPerson> earlier{{"p1", "u1"}, {"p2", "u2"}, {"p3", "u3"}, {"p3", "u3"}};
    const std::vector<RunPerson> now{{"p4", "u4"}, {"p1", "u1"}, {"p2", "u9"}, {"p3", "u3"}};
    // The third argument lists the pictures of the present run with how each compared to its
    // earlier copy; the fourth names those the earlier run held. None alone does not mean added:
    // c.jpg is missing from the earlier names and is added, while d.jpg is only there and so
    // removed.
    const RunChanges changes =
        compare_runs(earlier, now,
                     {{"a.jpg", EarlierPicture::Same},
                      {"b.jpg", EarlierPicture::Different},
                      {"c.jpg", EarlierPicture::None},
                      {"e.jpg", EarlierPicture::None}},
                     {"a.jpg", "b.jpg", "d.jpg", "e.jpg"});
    // A userId that changed is one person gone and one come; a person listed
    // twice before and once now is one removed.
    EXPECT_EQ(changes.persons_added, (std::vector<RunPerson>{{"p4", "u4"}, {"p2", "u9"}}));
    // Persons are matched as pairs and by count, so one of the two earlier p3 entries is used up
    // by the present one and the other is left over.
    EXPECT_EQ(changes.persons_removed, (std::vector<RunPerson>{{"p2", "u2"}, {"p3", "u3"}}));
    EXPECT_EQ(changes.pictures_added, std::vector<std::string>{"c.jpg"});
    EXPECT_EQ(changes.pictures_removed, std::vector<std::string>{"d.jpg"});
    // e.jpg was there but could not be compared: not the same, so replaced.
    EXPECT_EQ(changes.pictures_replaced, (std::vector<std::string>{"b.jpg", "e.jpg"}));
    // One added, one removed and two replaced; a.jpg, which is the same in both, is not counted.
    EXPECT_EQ(changes.pictures_changed(), 4u);
}

TEST(AddressLines, SkipBlankLinesAndCommentsAndCountEveryLine) {
    const std::string text =
        "\xEF\xBB\xBF# office\r\n"
        "192.168.1.100:8080\r\n"
        "\r\n"
        "   \t\n"
        "  # 192.168.1.102:8080 retired\n"
        "\t192.168.1.101:8080  \n"
        "192.168.1.103";
    const auto entries = parse_address_lines(text, "list.txt");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].address, "192.168.1.100:8080");
    EXPECT_EQ(entries[0].origin, "list.txt の 2 行目");
    EXPECT_EQ(entries[1].address, "192.168.1.101:8080");
    EXPECT_EQ(entries[1].origin, "list.txt の 6 行目");
    EXPECT_EQ(entries[2].address, "192.168.1.103");
    EXPECT_EQ(entries[2].origin, "list.txt の 7 行目");
}

// A site holds until the next bracketed line, and "[]" sets it back to none. Addresses above the
// first such line have an empty site. Spaces inside the brackets are trimmed.
TEST(AddressLines, ASiteLineNamesTheSiteOfTheAddressesAfterIt) {
    const std::string text =
        "192.168.1.1\n"
        "[ 本社 ]\n"
        "192.168.1.100:8080\n"
        "# [支店] in a comment is no site\n"
        "192.168.1.101:8080\n"
        "[支店]\r\n"
        "10.0.0.1\n"
        "[]\n"
        "10.0.0.2\n";
    const auto entries = parse_address_lines(text, "list.txt");
    ASSERT_EQ(entries.size(), 5u);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"192.168.1.1", ""},      {"192.168.1.100:8080", "本社"}, {"192.168.1.101:8080", "本社"},
        {"10.0.0.1", "支店"},     {"10.0.0.2", ""}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].address, expected[i].first);
        EXPECT_EQ(entries[i].site, expected[i].second);
    }
    EXPECT_EQ(entries[3].origin, "list.txt の 7 行目");
}

TEST(CollectAddresses, CommandLineFirstThenTheFileAndTheFirstBadOneNamed) {
    TempDir temp("cli-parts");
    const fs::path list = temp.path() / "list.txt";
    write_file(list, "# fleet\n10.0.0.2\n\n10.0.0.x\n");
    Options options;
    options.addresses = {"10.0.0.1"};
    options.from = list;
    // The address on the command line is good, so the error has to come from the file and must
    // name both the text and its place.
    const std::string error = usage_error_of([&] { collect_addresses(options); });
    EXPECT_NE(error.find("\"10.0.0.x\""), std::string::npos) << error;
    EXPECT_NE(error.find("list.txt の 4 行目"), std::string::npos) << error;

    // The options still point to this path, so the next call reads the new content.
    write_file(list, "# fleet\n10.0.0.2\n\n10.0.0.3\n");
    const auto entries = collect_addresses(options);
    std::vector<std::string> addresses;
    for (const auto& e : entries) addresses.push_back(e.address);
    EXPECT_EQ(addresses, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));

    options.addresses = {"10.0.0.1", "x10.0.0.1"};
    EXPECT_NE(usage_error_of([&] { collect_addresses(options); }).find("（コマンドライン）"),
              std::string::npos);
    // A file that can be read but holds no address is no error in itself; the refusal comes
    // because the command line has none either.
    write_file(list, "# none yet\n\n");
    options.addresses.clear();
    EXPECT_NE(
        usage_error_of([&] { collect_addresses(options); }).find("アドレスが指定されていません"),
        std::string::npos);
    options.from = temp.path() / "missing.txt";
    EXPECT_NE(usage_error_of([&] { collect_addresses(options); }).find("missing.txt: ありません"),
              std::string::npos);
    // A folder gets its own message; on some systems it can be opened like a file and would then
    // look like an empty list.
    options.from = temp.path();
    EXPECT_NE(usage_error_of([&] { collect_addresses(options); }).find("フォルダです"),
              std::string::npos);
}

// Only the address and the outcome are set. The rest keeps the defaults of TerminalReport, on
// which the expected tables rely, such as the "0.0" seconds of a cancelled terminal.
TerminalReport report(std::string address, TerminalReport::Outcome outcome) {
    TerminalReport r;
    r.address = std::move(address);
    r.outcome = outcome;
    return r;
}

// The exit status is 0 only if every terminal completed, and 1 as soon as one did not. An
// interruption outranks both: the status is 130 even where the only terminal completed.
TEST(Summary, OutcomesInWordsAndTheExitStatus) {
    using O = TerminalReport::Outcome;
    TerminalReport other = report("a", O::OtherStatus);
    other.status = 204;
    EXPECT_EQ(outcome_text(report("a", O::Completed)), "完了");
    EXPECT_EQ(outcome_text(other), "ネットワークエラー（ステータス 204）");
    EXPECT_EQ(outcome_text(report("a", O::Failed)), "失敗");
    EXPECT_EQ(outcome_text(report("a", O::Cancelled)), "中止");

    const struct {
        std::vector<O> outcomes;
        bool interrupted;
        int status;
    } cases[] = {
        {{O::Completed, O::Completed}, false, 0},
        {{O::Completed, O::OtherStatus}, false, 1},
        {{O::Failed, O::Completed}, false, 1},
        {{O::Cancelled}, false, 1},
        {{O::Completed}, true, 130},
        {{O::Failed, O::Cancelled}, true, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        std::vector<TerminalReport> reports;
        for (O o : c.outcomes) reports.push_back(report("a", o));
        EXPECT_EQ(exit_status(reports, c.interrupted), c.status);
    }
}

TEST(Summary, ColumnsLineUpByDisplayWidthAndFailuresGiveTheirLine) {
    using O = TerminalReport::Outcome;
    std::vector<TerminalReport> reports{report("192.168.1.100:8080", O::Completed),
                                        report("10.0.0.1", O::Failed),
                                        report("10.0.0.22:80", O::OtherStatus)};
    reports[0].persons = 1200;
    reports[0].pictures = 1200;
    reports[0].seconds = std::chrono::milliseconds(63400);
    reports[1].reason = "export from 10.0.0.1 failed: list request: refused";
    reports[1].explanation = "端末に接続できませんでした。";
    reports[2].status = 503;
    // An unknown number of persons is shown as "-", not as 0, while the pictures beside it show a
    // real 0.
    reports[2].persons = std::nullopt;
    const std::string table = summary_table(reports);

    std::vector<std::string> lines;
    // Collects only text that ends in a newline, so a last line without one would be missing from
    // the count of six below.
    for (std::size_t at = 0, end; (end = table.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(table.substr(at, end - at));
    ASSERT_EQ(lines.size(), 6u) << table;
    // The 34 spaces come from the widest result, "ネットワークエラー（ステータス 503）", at 36 columns: "完了" takes
    // 4 of them, which leaves 32, and 2 more separate the columns.
    EXPECT_EQ(lines[1], "192.168.1.100:8080  1200  1200  完了" + std::string(34, ' ') + "63.4");
    // The Japanese reason; the technical line is the standard error stream's.
    EXPECT_EQ(lines[3], "    端末に接続できませんでした。");
    EXPECT_EQ(lines[5], "完了 1 / 3 台");
    // The result column starts at one display column on every row.
    const auto column_of = [](const std::string& line, const std::string& text) {
        return display_width(line.substr(0, line.find(text)));
    };
    EXPECT_EQ(column_of(lines[0], "結果"), column_of(lines[1], "完了"));
    EXPECT_EQ(column_of(lines[2], "失敗"), column_of(lines[1], "完了"));
    EXPECT_EQ(column_of(lines[4], "ネットワーク"), column_of(lines[1], "完了"));
    EXPECT_EQ(display_width(lines[0]), display_width(lines[1]));
    EXPECT_NE(lines[4].find("   -     0  ネットワークエラー（ステータス 503）"), std::string::npos)
        << lines[4];
}

TEST(Summary, DatedRunsGainTheirChangesWhereTheyCompleted) {
    using O = TerminalReport::Outcome;
    std::vector<TerminalReport> reports{report("10.0.0.1", O::Completed),
                                        report("10.0.0.2", O::Completed),
                                        report("10.0.0.3", O::Cancelled)};
    reports[0].changes = ChangeCounts{.persons_added = 3, .persons_removed = 1, .pictures = 2};
    reports[1].changes = ChangeCounts{.first = true};
    // The second argument adds the column of changes. A first run shows "初回" in place of counts,
    // as it has nothing to be compared with, and a terminal without changes shows "-".
    const std::string table = summary_table(reports, true);
    EXPECT_NE(table.find("秒  変更\n"), std::string::npos) << table;
    EXPECT_NE(table.find("  +3 \u22121 写真 2\n"), std::string::npos) << table;
    EXPECT_NE(table.find("  初回\n"), std::string::npos) << table;
    EXPECT_NE(table.find("中止  0.0  -\n"), std::string::npos) << table;
    // Without that argument the column stays away even though two of the reports carry changes.
    EXPECT_EQ(summary_table(reports).find("変更"), std::string::npos);
}

TEST(Summary, DisplayWidthCountsWideCharactersTwice) {
    EXPECT_EQ(display_width("abc"), 3u);
    EXPECT_EQ(display_width("完了"), 4u);
    // Two full-width brackets make 4 and five katakana 10; the space and three digits add 4, which
    // gives 18.
    EXPECT_EQ(display_width("（ステータス 204）"), 18u);
    EXPECT_EQ(display_width("森\xE3\x80\x80蓮"), 6u);  // with U+3000
}

// The line must be narrower than the console, not just as wide, because filling the last column
// can make a console wrap. When space is short the count and the rate have to stay, so it is the
// address that gives way, and the bar is required only from 80 columns.
TEST(LiveLine, StaysNarrowerThanTheConsoleAndShowsTheProgress) {
    const std::string long_address = "192.168.1.100:8080/" + std::string(200, 'x');
    for (std::size_t columns : {40u, 80u, 200u}) {
        for (const std::string& address : {std::string("10.0.0.1:80"), long_address}) {
            SCOPED_TRACE(std::to_string(columns) + " " + address);
            const std::string line = ProgressDisplay::live_line(address, 200, 50, 12.34, columns);
            EXPECT_LT(display_width(line), columns);
            EXPECT_NE(line.find("  50/200"), std::string::npos) << line;
            EXPECT_TRUE(line.ends_with(" 12.3 人/秒")) << line;
            if (columns >= 80) {
                // 50 of 200 is a quarter, so 5 of the 20 cells are filled; the rate 12.34 is cut
                // to one decimal.
                EXPECT_NE(line.find("50/200 [#####---------------] 12.3"), std::string::npos)
                    << line;
            }
            EXPECT_EQ(line.find('\n'), std::string::npos);
        }
    }
    // Without a total, as before the table is written, there is nothing to divide by and the line
    // says that the list is being fetched.
    EXPECT_NE(ProgressDisplay::live_line("a", std::nullopt, 0, 0, 80).find("一覧を取得中"),
              std::string::npos);
    // A total of 0 counts as finished and gives a full bar; dividing by it has to be avoided.
    EXPECT_NE(
        ProgressDisplay::live_line("a", 0, 0, 0, 80).find("0/0 [####################] 0.0 人/秒"),
        std::string::npos);
}

// A stream whose text can be read while another thread writes it.
TEST(VerifyLiveLine, StaysNarrowerThanTheConsoleAndShowsTheBytesOfTheTotal) {
    for (std::size_t columns : {12u, 40u, 80u}) {
        SCOPED_TRACE(columns);
        const std::string line = VerifyDisplay::live_line(3, 30, 193'500'000, 387'000'000, columns);
        EXPECT_LT(display_width(line), columns);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        // The text without its bar takes 32 columns, so it fits in 40 but not in 12, where only
        // the width and the single line are checked. With the bar it takes 55.
        if (columns >= 40) {
            EXPECT_TRUE(line.starts_with("検証中 3/30 回  193.5 / 387.0 MB")) << line;
        }
    }
    // Megabytes are decimal, so 193'500'000 bytes show as 193.5, and half of the total fills 10 of
    // the 20 cells.
    EXPECT_EQ(VerifyDisplay::live_line(3, 30, 193'500'000, 387'000'000, 80),
              "検証中 3/30 回  193.5 / 387.0 MB [##########----------]");
    EXPECT_EQ(VerifyDisplay::live_line(0, 0, 0, 0, 80),
              "検証中 0/0 回  0.0 / 0.0 MB [####################]");
}

TEST(VerifyReport, NamesEachFileAndWhatStoppedTheCheck) {
    history::RunVerification run;
    // Only the last two parts of the path, terminal and run, appear in the report; "backup" is
    // dropped.
    run.folder = fs::path("backup") / "192.168.1.100_8080" / "2026-12-16_030000";
    run.files = 3;
    EXPECT_EQ(run_report(run), "192.168.1.100_8080/2026-12-16_030000: 正常（3 ファイル）\n");
    // A path without an error text stands for something that is not a regular file and is not
    // followed. The newline in the second name is shown as "?", so that each file keeps to one
    // line.
    run.unreadable = {{"faces/1_a.jpg", std::nullopt}, {"faces/2_\nb.jpg", "Permission denied"}};
    EXPECT_EQ(run_report(run),
              "192.168.1.100_8080/2026-12-16_030000: 損傷（読めない 2）\n"
              "    読めない: faces/1_a.jpg（普通のファイルではありません。たどりません）\n"
              "    読めない: faces/2_?b.jpg（Permission denied）\n");
    // With no unreadable files left, the damage now comes from the fault alone.
    run.unreadable.clear();
    run.fault = history::RunFault::ManifestUnreadable;
    run.fault_detail = "'backup/x/SHA256SUMS' line 3: a path outside the run";
    EXPECT_EQ(run_line(run),
              "192.168.1.100_8080/2026-12-16_030000: 損傷（SHA256SUMS を読めません: "
              "'backup/x/SHA256SUMS' line 3: a path outside the run）");
    run.fault = history::RunFault::FolderIsLink;
    EXPECT_EQ(run_line(run),
              "192.168.1.100_8080/2026-12-16_030000: 損傷（フォルダではなくリンクです。"
              "たどりません）");
    // Starts from a fresh value, so that no fault is left over: a run without SHA256SUMS is
    // reported as not verifiable, which is different from damaged.
    run = {};
    run.folder = fs::path("192.168.1.100_8080") / "2026-12-16_030000";
    run.unverifiable = true;
    EXPECT_EQ(run_line(run),
              "192.168.1.100_8080/2026-12-16_030000: 検証不可（SHA256SUMS がありません）");
    history::TerminalVerification terminal;
    terminal.found = true;
    EXPECT_EQ(newest_line("192.168.1.100:8080", terminal, 0),
              "192.168.1.100:8080: 完了した書き出しがありません");
    // The suffix "_2" is left out of the time shown. Only the start of the line is compared, up to
    // the opening bracket.
    terminal.newest_complete = "2026-12-16_030000_2";
    EXPECT_TRUE(newest_line("a", terminal, 0).starts_with("a: 最新の完了 2026-12-16 03:00:00（"));
    // newest_complete is still set here, so this shows that a folder that cannot be read takes
    // precedence over it.
    terminal.unreadable = "Permission denied";
    EXPECT_EQ(newest_line("a", terminal, 0), "a: フォルダを読めません（Permission denied）");
}

// No buffer area is ever set, so every character written goes through overflow or xsputn, and both
// append under the mutex. The reader takes the same mutex and can look at the text while a
// display's thread is drawing.
class SharedText : public std::streambuf {
public:
    // Returns a copy, because a reference would be read after the lock is gone.
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

protected:
    int_type overflow(int_type c) override {
        // End-of-file as the argument means there is no character to store; not_eof reports
        // success, while returning eof would make the stream fail.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        std::lock_guard lock(mutex_);
        text_ += traits_type::to_char_type(c);
        return c;
    }
    // Appends the whole piece under one lock, so a reader does not see half of it. Returning less
    // than n would set the stream's error state.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(mutex_);
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// Persons done only store their count; the live lines show it all the same,
// redrawn by the display's own thread, while two exports report at once. A
// redirected display draws only the ends.
TEST(ProgressDisplay, LiveLinesFollowTheCountsOfEveryRunningExport) {
    const std::vector<Terminal> terminals = {{"10.0.0.1:80", {}}, {"10.0.0.2:80", {}}};
    SharedText text;
    std::ostream out(&text);
    {
        // The stream and its buffer are declared before the display and so outlive it and its
        // drawing thread. The two last arguments ask for live lines at 80 columns.
        ProgressDisplay display(out, terminals, true, 80);
        const FleetEvents events = display.events();
        // Checked before the thread starts: calling an empty function would throw, and leaving the
        // test with a thread not joined would end the program.
        ASSERT_TRUE(events.person_done);
        // This thread reports only for terminal 1 and the test's own thread only for terminal 0,
        // so each count rises in order while the display receives both at once.
        std::thread second([&] {
            events.started(1);
            events.table_written(1, 40);
            for (std::size_t done = 1; done <= 30; ++done) events.person_done(1, done);
        });
        events.started(0);
        events.table_written(0, 10);
        for (std::size_t done = 1; done <= 7; ++done) events.person_done(0, done);
        // From here on the counts are final, 7 of 10 and 30 of 40, and only the drawing is still
        // to come.
        second.join();
        // Searches all the text drawn so far, so the two counts need not appear in the same
        // redraw.
        const auto shows = [&] {
            const std::string t = text.text();
            return t.find("10.0.0.1:80  7/10") != std::string::npos &&
                   t.find("10.0.0.2:80  30/40") != std::string::npos;
        };
        // Looks up to 500 times, 10 ms apart, which gives the drawing thread about five seconds on
        // a busy machine but ends as soon as both counts are there.
        for (int looks = 0; looks < 500 && !shows(); ++looks)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(shows()) << text.text();
    }

    SharedText plain;
    std::ostream redirected(&plain);
    ProgressDisplay display(redirected, terminals, false);
    const FleetEvents events = display.events();
    // Without live lines person_done is left empty, so whoever raises the events has to test it
    // before calling.
    EXPECT_FALSE(events.person_done);
    events.started(0);
    events.table_written(0, 10);
    // Neither the start nor the table is an end, so nothing has been written yet.
    EXPECT_EQ(plain.text(), "");
}

}  // namespace
}  // namespace brinmoor::cli
