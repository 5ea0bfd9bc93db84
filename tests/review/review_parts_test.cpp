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
#include "review/compare.h"
#include "review/name_fold.h"
#include "review/review.h"
#include "review/review_page.h"
#include "review/review_report.h"
#include "review/review_terminals.h"
#include "roster/roster.h"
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

// A userId as a typist or Excel left it, and the registration's it was meant as.
TEST(UserIdNotation, BlanksFullWidthDigitsAndExcelsExponentForm) {
    EXPECT_EQ(plain_user_id(" 1001 "), "1001");
    EXPECT_EQ(plain_user_id("\u3000\uff10\uff15\uff11\t"), "051");
    EXPECT_EQ(plain_user_id("A\uff21 1"), "A\uff21 1");
    const struct {
        const char* shown;
        const char* digits;
        bool same;
    } cases[] = {
        {"1.23457E+11", "123456789012", true},
        {"1.23457E+11", "123457000000", true},
        {"1.23457E+11", "123456499999", false},
        {"1.23457E+11", "1234567890123", false},
        {"1E+12", "999999500000", true},
        {"1.5e+3", "1500", true},
        {"1.23457E+11", "0123456789012", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shown) + " / " + c.digits);
        const auto form = exponent_form(c.shown);
        ASSERT_TRUE(form);
        EXPECT_EQ(shown_as(c.digits, *form), c.same);
    }
    for (const char* other : {"1001", "1.2E-3", "E+11", "1.E+11", "0.5E+2", "1.2E11", "x1E+2"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(exponent_form(other));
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

// The window's review cell of each row, as the review's facts decide it.
TEST(ReviewReport, ARowsCellSaysWhetherItWasComparedWhereItBelongsAndWhereItLacks) {
    roster::RosterTable table;
    table.header = {"userId", "name"};
    for (std::size_t number = 2; number <= 6; ++number) table.rows.push_back({number, {}});
    Review review;
    review.skipped_rows = {3};
    review.elsewhere_rows = {3};  // row number 5
    for (const char* label : {"本社", "支店"}) {
        TerminalReview& t = review.terminals.emplace_back();
        t.terminal.label = label;
        Finding f;
        f.kind = FindingKind::Missing;
        f.roster_index = 4;
        t.findings.push_back(f);
    }
    const std::vector<std::string> expected{"登録済み", "照合していません", "登録済み",
                                            "照合した端末の対象外", "未登録：本社、支店"};
    EXPECT_EQ(row_review_texts(review, table), expected);
}

// A backup's finding as the page's note and the console's line give it; a
// label with control characters stays one cell of the console's table.
TEST(ReviewReport, BackupFindingsAndLabelsKeepTheirLines) {
    struct Case {
        FindingKind kind;
        std::string note;
    };
    const Case cases[] = {
        {FindingKind::NoBackup, "記録なし: 使えるバックアップがありません（x）"},
        {FindingKind::Damaged, "バックアップ損傷: 照合していません（x）"},
        {FindingKind::StaleBackup, "古いバックアップ: x"},
        {FindingKind::Missing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(backup_note(c.kind, "x"), c.note);
    }
    Review review;
    TerminalReview& t = review.terminals.emplace_back();
    t.terminal.label = "a\nb\x1b[2J";
    t.findings.push_back({FindingKind::Damaged, {}, {}, {}, {}, "SHA256SUMS", {}, {}});
    const std::string table = review_table(review);
    EXPECT_EQ(occurrences(table, "\n"), 2u) << table;
    const std::string row = table.substr(table.find('\n') + 1);
    EXPECT_TRUE(row.starts_with("a?b?[2J  ")) << table;
    EXPECT_TRUE(row.ends_with("  バックアップ損傷\n")) << table;
    EXPECT_EQ(finding_line(t, t.findings[0]), "a\nb\x1b[2J: バックアップ損傷: SHA256SUMS");
}

class ReviewWrite : public testing::Test {
protected:
    void SetUp() override {
        // A plain export of one person, a roster of two: one missing.
        fs::create_directories(terminal / "faces");
        test_support::write_file(terminal / "out.csv", ",personId,userId\r\n0,p1,1\r\n");
        test_support::write_file(terminal / "faces" / utf8_path("1_山田.jpg"), sim::make_jpeg(48, 64, 1));
        test_support::write_file(roster_file, "userId,name\r\n1,山田\r\n2,佐藤\r\n");
        roster = roster::load_roster(roster_file);
        options.terminals = terminals_in(temp.path() / "backup");
        options.now = std::time(nullptr);
    }

    test_support::TempDir temp{"review-write"};
    fs::path terminal = temp.path() / "backup" / "127.0.0.1_8080";
    fs::path roster_file = temp.path() / "roster.csv";
    roster::Roster roster;
    ReviewOptions options;
};

TEST_F(ReviewWrite, TheWindowsColumnAndProblemListComeFromTheReview) {
    const Review review = compare_backups(roster, options);
    ASSERT_EQ(review.terminals.size(), 1u);
    EXPECT_TRUE(review.terminals[0].names_from_pictures);
    const auto missing = missing_by_row(review, roster.table.rows.size());
    EXPECT_EQ(missing, (std::vector<std::vector<std::string>>{{}, {"127.0.0.1_8080"}}));
    EXPECT_TRUE(not_on_roster(review).empty());
    const WrittenReview written = write_review(review, roster, {temp.path() / "out"}, options);
    ASSERT_EQ(written.imports.size(), 1u);
    EXPECT_EQ(written.imports[0].file.filename(), "import-127.0.0.1_8080.csv");
    EXPECT_TRUE(fs::exists(written.page));
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(test_support::utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// Stopped at each point it reports: in a folder that was there, each file
// the review writes is whole or not there and the folder's own file stays;
// a folder it made (with its missing parent) goes whole.
TEST_F(ReviewWrite, ACancelAtAnyStepLeavesNothingHalfWrittenAndRemovesAFolderItMade) {
    const Review review = compare_backups(roster, options);
    const std::vector<std::string> written{"import-127.0.0.1_8080.csv", "review.csv", "review.html"};
    for (const bool existing : {true, false}) {
        for (int stop_at = 0;; ++stop_at) {
            SCOPED_TRACE(testing::Message() << (existing ? "existing " : "made ") << stop_at);
            const fs::path top = temp.path() / numbered(existing ? "existing-" : "made-", stop_at);
            const fs::path out = existing ? top : top / "results";
            if (existing) {
                fs::create_directories(out);
                test_support::write_file(out / "mine.txt", "mine");
            }
            int calls = 0;
            bool cancelled = false;
            try {
                (void)write_review(review, roster, {out}, options,
                                   [&](Stage, std::size_t, std::size_t) { return calls++ < stop_at; });
            } catch (const Cancelled&) {
                cancelled = true;
            }
            if (!existing && cancelled) {
                EXPECT_FALSE(fs::exists(top));
            } else {
                for (const std::string& name : names_in(out)) {
                    EXPECT_TRUE(name == "mine.txt" ||
                                std::find(written.begin(), written.end(), name) != written.end())
                        << name;
                }
                if (existing) {
                    EXPECT_EQ(test_support::read_file(out / "mine.txt"), "mine");
                }
            }
            if (!cancelled) {
                EXPECT_EQ(names_in(out).size(), written.size() + (existing ? 1 : 0));
                break;
            }
            ASSERT_LT(stop_at, 20);
        }
    }
    // Comparing stops too, by the callback or by the token.
    EXPECT_THROW((void)compare_backups(roster, options,
                                       [](Stage, std::size_t, std::size_t) { return false; }),
                 Cancelled);
    CancelToken cancel;
    cancel.cancel();
    EXPECT_THROW((void)compare_backups(roster, options, {}, cancel), Cancelled);
}

// A new folder in a parent, "_2" after a name that is taken; a failure while
// writing (a picture column the converter refuses) takes the folder away; a
// folder under a plain file is refused in Japanese, the system's reason after it.
TEST_F(ReviewWrite, TheResultsFolderIsMadeOnceAndGoesOnAFailure) {
    const Review review = compare_backups(roster, options);
    const fs::path parent = temp.path() / "parent";
    fs::create_directories(parent);
    const WrittenReview first = write_review(review, roster, {parent, true}, options);
    const WrittenReview second = write_review(review, roster, {parent, true}, options);
    const std::string name = review_folder_name(options.now);
    EXPECT_TRUE(name.starts_with("review-20")) << name;
    EXPECT_EQ(first.folder, parent / name);
    EXPECT_EQ(second.folder, parent / (name + "_2"));
    EXPECT_EQ(names_in(second.folder), (std::vector<std::string>{"import-127.0.0.1_8080.csv",
                                                                 "review.csv", "review.html"}));

    ReviewOptions refused = options;
    refused.convert.picture_column = "写真なし";
    EXPECT_THROW((void)write_review(review, roster, {parent, true}, refused), roster::RosterError);
    EXPECT_THROW((void)write_review(review, roster, {temp.path() / "a" / "b"}, refused),
                 roster::RosterError);
    EXPECT_EQ(names_in(parent), (std::vector<std::string>{name, name + "_2"}));
    EXPECT_FALSE(fs::exists(temp.path() / "a"));

    const fs::path under_file = temp.path() / "roster.csv" / "x";
    try {
        (void)write_review(review, roster, {under_file}, options);
        ADD_FAILURE() << "no refusal";
    } catch (const std::runtime_error& e) {
        const std::string said = e.what();
        const std::string sentence = "照合の結果のフォルダ '" + test_support::utf8(under_file) + "' を作れません: ";
        EXPECT_TRUE(said.starts_with(sentence)) << said;
        EXPECT_GT(said.size(), sentence.size()) << said;
    }
}

// An HR export headed 社員番号,氏名 would list every registration as a leaver.
TEST_F(ReviewWrite, ARosterWithoutAUserIdColumnIsRefused) {
    test_support::write_file(roster_file, "社員番号,氏名\r\n1,山田\r\n");
    const roster::Roster hr = roster::load_roster(roster_file);
    try {
        (void)compare_backups(hr, options);
        ADD_FAILURE() << "no refusal";
    } catch (const roster::RosterError& e) {
        EXPECT_STREQ(e.what(), no_user_id_column(roster_file).c_str());
        EXPECT_NE(std::string(e.what()).find("userId"), std::string::npos);
    }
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
    std::string text = "userId,name,picture\r\n1,山田,\r\n";
    for (const auto& c : cases) {
        const std::string file = numbered("faces/", std::atoi(c.user_id), ".jpg");
        text += std::string(c.user_id) + ",新人," + file + "\r\n";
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
    test_support::write_file(roster_file, text);
    roster = roster::load_roster(roster_file);
    const Review review = compare_backups(roster, options);
    const WrittenReview written = write_review(review, roster, {temp.path() / "out"}, options);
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
