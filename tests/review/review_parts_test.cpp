// The review's parts without a program: names and userIds as they are
// compared, the page's limits at any size, and a cancel that leaves no file
// half-written.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/utf8_path.h"
#include "history/page_limits.h"
#include "history/run_marker.h"
#include "review/compare.h"
#include "review/name_fold.h"
#include "review/review.h"
#include "review/review_page.h"
#include "review/review_report.h"
#include "roster/roster_table.h"
#include "simulator/terminal_simulator.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor::review {
namespace {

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
    roster::RosterTable table;
    table.header = {"userId", "name"};
    std::ostringstream out;
    write_review_page(review, table, {}, out);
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

}  // namespace
}  // namespace brinmoor::review
