// The review's parts without a program: names and userIds as they are
// compared, the page's limits at any size, and a cancel that leaves no file
// half-written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/utf8_path.h"
#include "core/text/base64.h"
#include "history/page_limits.h"
#include "history/run_marker.h"
#include "picture/thumbnail.h"
#include "review/backup_source.h"
#include "review/compare.h"
#include "review/name_fold.h"
#include "review/review.h"
#include "review/review_page.h"
#include "review/review_report.h"
#include "roster/roster_table.h"
#include "simulator/terminal_simulator.h"
#include "tests/picture/test_pictures.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor::review {
namespace {

// The text, the number, the suffix, made by appending: mingw-w64's g++ 12 at
// -O3 warns falsely (-Wrestrict) on a literal + std::to_string in a loop.
std::string numbered(std::string text, int number, std::string_view suffix = {}) {
    text += std::to_string(number);
    text += suffix;
    return text;
}

namespace fs = std::filesystem;

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(FoldedName, BlanksAndWidthsFoldAwayOtherLettersDoNot) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"山田　太郎", "山田 太郎", true},
        {"山田　太郎", "山田太郎", true},
        {" 山田\t太郎 ", "山田太郎", true},
        {"ｶﾀｶﾅ", "カタカナ", true},
        {"ＡＢＣ１", "ABC1", true},
        {"髙橋", "高橋", false},
        {"山田太郎", "山田次郎", false},
        {"\xff\xfe", "\xff\xfe", true},
        {"\xff x", "\xffx", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(folded_name(c.a) == folded_name(c.b), c.same);
    }
}

TEST(LeadingZeros, OnlyDigitsAndOnlyOneSidePadded) {
    EXPECT_EQ(without_leading_zeros("001001"), "1001");
    EXPECT_EQ(without_leading_zeros("000"), "0");
    EXPECT_EQ(without_leading_zeros("1001"), "");
    EXPECT_EQ(without_leading_zeros("0A1"), "");
    EXPECT_TRUE(plain_number("1001"));
    EXPECT_TRUE(plain_number("0"));
    EXPECT_FALSE(plain_number("01"));
    EXPECT_FALSE(plain_number(""));
}

TEST(PersonTable, TheColumnsAreFoundByNameAndQuotedCellsKeepTheirBreaks) {
    const auto persons = parse_person_table(
        ",userId,x,personId\r\n0,1,\"a,\r\nb\",p1\r\n1,\"2\"\"\",,p2\r\n\"\"\r\n");
    ASSERT_EQ(persons.size(), 2u);
    EXPECT_EQ(persons[0].user_id, "1");
    EXPECT_EQ(persons[0].person_id, "p1");
    EXPECT_EQ(persons[1].user_id, "2\"");
    EXPECT_FALSE(persons[1].name);
    EXPECT_THROW(parse_person_table(",name\r\n0,x\r\n"), std::runtime_error);
    EXPECT_THROW(parse_person_table(",personId,userId\r\n0,\"p1,1\r\n"), std::runtime_error);
}

// The persons of a run's mark, read without decoding the whole of it, are
// those the history's own reader gives; a mark that does not read back makes
// its run incomplete, and the run before it is used.
TEST(MarkOfARun, ThePersonsAreTheRecordsWhateverTheOrderAndSizeAndAMarkCutShortIsPassedOver) {
    test_support::TempDir temp("review-mark");
    const fs::path terminal = temp.path() / "127.0.0.1_8080";
    history::RunRecord record;
    record.address = "127.0.0.1:8080";
    for (int i = 0; i < 12000; ++i)
        record.persons.push_back({numbered("p", i), std::to_string(1000 + i),
                                  i % 2 ? std::optional<std::string>(numbered("山田\"　\\", i))
                                        : std::optional<std::string>(numbered("\u5c71\u7530", i))});
    for (int i = 0; i < 12000; ++i)
        record.pictures[numbered("f", i, ".jpg")] = {{100, 1}, {}};
    const fs::path older = terminal / "2026-12-16_030000", newer = terminal / "2026-12-17_030000";
    fs::create_directories(older);
    fs::create_directories(newer);
    history::mark_complete(older, record);
    history::mark_complete(newer, record);
    const std::string text = test_support::read_file(newer / history::run_marker_name);
    ASSERT_GT(text.size(), 1024u * 1024);
    const auto expect_persons = [&](const Backup& backup, const fs::path& run) {
        EXPECT_EQ(backup.folder, run);
        EXPECT_EQ(backup.address, record.address);
        ASSERT_EQ(backup.persons.size(), record.persons.size());
        for (std::size_t i = 0; i < record.persons.size(); ++i) {
            EXPECT_EQ(backup.persons[i].person_id, record.persons[i].person_id);
            EXPECT_EQ(backup.persons[i].user_id, record.persons[i].user_id);
            EXPECT_EQ(backup.persons[i].name, record.persons[i].name);
        }
    };
    std::string scratch;
    expect_persons(read_backup(terminal, 0, scratch), newer);

    // The pictures first, the persons after them.
    const std::size_t persons_at = text.find("\"persons\"");
    const std::size_t pictures_at = text.find(", \"pictures\"");
    const std::size_t round_at = text.find(", \"round\"");
    ASSERT_TRUE(persons_at < pictures_at && pictures_at < round_at) << text.substr(0, 80);
    const std::string reordered = text.substr(0, persons_at) +
                                  text.substr(pictures_at + 2, round_at - pictures_at - 2) +
                                  ", " + text.substr(persons_at, pictures_at - persons_at) +
                                  text.substr(round_at);
    test_support::write_file(newer / history::run_marker_name, reordered);
    ASSERT_TRUE(history::completed_run(newer));
    expect_persons(read_backup(terminal, 0, scratch), newer);

    for (const std::size_t cut : {std::size_t{10}, persons_at + 1000, pictures_at + 1000, text.size() - 2}) {
        SCOPED_TRACE(cut);
        test_support::write_file(newer / history::run_marker_name, text.substr(0, cut));
        ASSERT_FALSE(history::completed_run(newer));
        expect_persons(read_backup(terminal, 0, scratch), older);
    }
}

// A mark made before names were recorded: each name comes from the one
// picture of its userId, none where two pictures could be its.
TEST(MarkOfARun, WithoutNamesTheNamesComeFromThePictures) {
    test_support::TempDir temp("review-mark");
    const fs::path run = temp.path() / "127.0.0.1_8080" / "2026-12-17_030000";
    fs::create_directories(run);
    history::RunRecord record;
    for (int i = 0; i < 12000; ++i) {
        const std::string user = std::to_string(10000 + i);
        record.persons.push_back({numbered("p", i), user});
        record.pictures[numbered(user + "_名前", i, ".jpg")] = {{100, 1}, {}};
    }
    record.pictures["10001_別人.jpg"] = {{100, 1}, {}};
    history::mark_complete(run, record);
    std::string scratch;
    const Backup backup = read_backup(run.parent_path(), 0, scratch);
    EXPECT_TRUE(backup.names_from_pictures);
    ASSERT_EQ(backup.persons.size(), 12000u);
    EXPECT_EQ(backup.persons[0].name, std::optional<std::string_view>("名前0"));
    EXPECT_EQ(backup.persons[1].name, std::nullopt);
    EXPECT_EQ(backup.persons[11999].person_id, "p11999");
    EXPECT_EQ(backup.persons[11999].name, std::optional<std::string_view>("名前11999"));
}

// A terminal of many leavers: faces for the first rows, text after them,
// then a count and the CSV's name.
TEST(ReviewPage, ASectionShowsItsLimitsAtAnySize) {
    const std::size_t leavers = history::page_rows_per_section + 1234;
    test_support::TempDir temp("review-page");
    fs::create_directories(temp.path() / "faces");
    test_support::write_file(temp.path() / "faces" / "face.jpg", sim::make_jpeg(48, 64, 1));
    Review review;
    review.roster_file = temp.path() / "roster.csv";
    TerminalReview& t = review.terminals.emplace_back();
    t.terminal = {"127.0.0.1:8080", temp.path(), {}, false};
    t.backup = BackupKind::DatedRun;
    t.registered = leavers;
    for (std::size_t i = 0; i < leavers; ++i) {
        Finding f;
        f.kind = FindingKind::NotOnRoster;
        f.user_id = std::to_string(i);
        f.terminal_name = "退職者";
        f.face = temp.path() / "faces" / "face.jpg";
        t.findings.push_back(std::move(f));
    }
    std::ostringstream out;
    write_review_page(review, RosterFaces{}, {}, out);
    const std::string page = out.str();
    EXPECT_EQ(occurrences(page, "<img "), history::page_pictures_per_section);
    EXPECT_EQ(occurrences(page, "<tr class=\"finding\">"), history::page_rows_per_section);
    EXPECT_NE(page.find("ほか 1234 件は review.csv にあります（全 " + std::to_string(leavers) + " 件）"),
              std::string::npos);
    EXPECT_NE(page.find("data-count=\"not-on-roster\">" + std::to_string(leavers) + "<"),
              std::string::npos);
    // Each face a few kilobytes, each row of text a few hundred bytes.
    EXPECT_LT(page.size(), 5u * 1024 * 1024);
}

class ReviewWrite : public testing::Test {
protected:
    void SetUp() override {
        // A plain export of one person, a roster of two: one missing.
        fs::create_directories(terminal / "faces");
        test_support::write_file(terminal / "out.csv", ",personId,userId\r\n0,p1,1\r\n");
        test_support::write_file(terminal / "faces" / utf8_path("1_山田.jpg"), sim::make_jpeg(48, 64, 1));
        test_support::write_file(roster_file, "userId,name\r\n1,山田\r\n2,佐藤\r\n");
        table = roster::read_roster(roster_file);
        options.terminals = terminals_in(temp.path() / "backup");
        options.now = std::time(nullptr);
    }

    test_support::TempDir temp{"review-write"};
    fs::path terminal = temp.path() / "backup" / "127.0.0.1_8080";
    fs::path roster_file = temp.path() / "roster.csv";
    roster::RosterTable table;
    ReviewOptions options;
};

TEST_F(ReviewWrite, TheWindowsColumnAndProblemListComeFromTheReview) {
    const Review review = compare_backups(table, roster_file, options);
    ASSERT_EQ(review.terminals.size(), 1u);
    EXPECT_TRUE(review.terminals[0].names_from_pictures);
    const auto missing = missing_by_row(review, table.rows.size());
    EXPECT_EQ(missing, (std::vector<std::vector<std::string>>{{}, {"127.0.0.1_8080"}}));
    EXPECT_TRUE(not_on_roster(review).empty());
    const WrittenReview written = write_review(review, table, temp.path() / "out", options);
    ASSERT_EQ(written.imports.size(), 1u);
    EXPECT_EQ(written.imports[0].file.filename(), "import-127.0.0.1_8080.csv");
    EXPECT_TRUE(fs::exists(written.page));
}

// Stopped at each point it reports, the review leaves each file whole or
// not there, and no temporary file.
TEST_F(ReviewWrite, ACancelAtAnyStepLeavesNothingHalfWritten) {
    const Review review = compare_backups(table, roster_file, options);
    for (int stop_at = 0;; ++stop_at) {
        SCOPED_TRACE(stop_at);
        const fs::path out = temp.path() / ("out-" + std::to_string(stop_at));
        int calls = 0;
        bool cancelled = false;
        try {
            (void)write_review(review, table, out, options,
                               [&](Stage, std::size_t, std::size_t) { return calls++ < stop_at; });
        } catch (const Cancelled&) {
            cancelled = true;
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out))
            names.push_back(test_support::utf8(entry.path().filename()));
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            EXPECT_TRUE(name == "import-127.0.0.1_8080.csv" || name == "review.csv" ||
                        name == "review.html")
                << name;
        if (!cancelled) {
            EXPECT_EQ(names.size(), 3u);
            break;
        }
        ASSERT_LT(stop_at, 20);
    }
    // Comparing stops too.
    EXPECT_THROW((void)compare_backups(table, roster_file, options,
                                       [](Stage, std::size_t, std::size_t) { return false; }),
                 Cancelled);
}

// The new hires' faces were their roster files as stored, so a portrait
// phone photo lay on its side, and a wide one spilled over the userId. Now
// each is the import file's picture, upright, within its cell.
TEST_F(ReviewWrite, NewHiresFacesLayAsStoredAndSpilledOverTheUserId) {
    namespace test = picture::test;
    const struct {
        const char* user_id;
        int orientation;  // 0: the row's file is no picture; -1: there is no file
    } cases[] = {{"11", 1}, {"13", 3}, {"16", 6}, {"18", 8}, {"20", 0}, {"21", -1}};
    // Stored landscape: 6 and 8 stand upright as portraits.
    constexpr int stored_w = 320, stored_h = 200;
    fs::create_directories(temp.path() / "faces");
    std::string roster = "userId,name,picture\r\n1,山田,\r\n";
    for (const auto& c : cases) {
        const std::string file = numbered("faces/", std::atoi(c.user_id), ".jpg");
        roster += std::string(c.user_id) + ",新人," + file + "\r\n";
        if (c.orientation < 0) continue;
        std::string bytes = "not a picture";
        if (c.orientation > 0) {
            const test::Corners corners = test::stored_corners[c.orientation];
            const std::string stored =
                test::encode_jpeg(test::marked(stored_w, stored_h, corners.red, corners.blue));
            bytes = test::with_segment(stored, test::exif_segment(c.orientation));
        }
        test_support::write_file(temp.path() / file, bytes);
    }
    test_support::write_file(roster_file, roster);
    table = roster::read_roster(roster_file);
    const Review review = compare_backups(table, roster_file, options);
    const WrittenReview written = write_review(review, table, temp.path() / "out", options);
    ASSERT_EQ(written.imports.size(), 1u);
    const std::string page = test_support::read_file(written.page);
    const std::string import = test_support::read_file(written.imports[0].file);

    std::smatch m;
    ASSERT_TRUE(std::regex_search(page, m, std::regex(R"(th\.pic \{ width: (\d+)px; \})")));
    const int cell_width = std::stoi(m[1]);
    // Each shown face's cell: the face's <img> or its words, then the row's userId.
    const std::regex face_cell(
        R"re(<td class="pic">(?:<img class="face" alt="" width="(\d+)" height="(\d+)" )re"
        R"re(src="data:image/jpeg;base64,([^"]+)">|<span class="noimg">([^<]+)</span>)</td>)re"
        R"re(<td class="uid id"><bdi>(\d+)</bdi>)re");
    std::map<std::string, std::smatch> faces;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), face_cell);
         it != std::sregex_iterator(); ++it)
        faces[(*it)[5]] = *it;
    // The import file's pictures by userId: its rows' last cells.
    std::map<std::string, std::string> imported;
    for (std::size_t at = import.find("\r\n") + 2; at < import.size();) {
        const std::size_t end = import.find("\r\n", at);
        const std::string line = import.substr(at, end - at);
        imported[line.substr(0, line.find(','))] = decode_base64(line.substr(line.rfind(',') + 1));
        at = end + 2;
    }

    const auto expect_upright = [](const test::Rgb& image, bool portrait) {
        ASSERT_GT(image.width, 0);
        EXPECT_EQ(image.height > image.width, portrait);
        const int b = std::min(image.width, image.height) / 8;
        EXPECT_TRUE(test::is_red(image, 0, 0, b, b)) << "red not top-left";
        EXPECT_TRUE(test::is_blue(image, image.width - b, 0, image.width, b))
            << "blue not top-right";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user_id);
        ASSERT_EQ(faces.count(c.user_id), 1u);
        const std::smatch& face = faces[c.user_id];
        if (c.orientation <= 0) {
            EXPECT_EQ(face[4].str(), c.orientation == 0 ? "画像を表示できません" : "写真がありません");
            EXPECT_TRUE(imported[c.user_id].empty());
            continue;
        }
        const bool portrait = c.orientation >= 5;
        const test::Rgb shown = test::decode_jpeg_rgb(decode_base64(face[3].str()));
        EXPECT_EQ(shown.width, std::stoi(face[1]));
        EXPECT_EQ(shown.height, std::stoi(face[2]));
        EXPECT_LE(shown.width, cell_width);
        expect_upright(shown, portrait);
        const test::Rgb file = test::decode_jpeg_rgb(imported[c.user_id]);
        EXPECT_EQ(file.width, portrait ? stored_h : stored_w);
        expect_upright(file, portrait);
    }
    // The wide face, at the thumbnails' full width.
    EXPECT_EQ(std::stoi(faces["11"][1]), picture::thumbnail_side);
}

}  // namespace
}  // namespace brinmoor::review
