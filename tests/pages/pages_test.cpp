// The backup's pages as HTML text: what a terminal's texts become, the change
// page of a run and the fleet's page from the run folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/export/face_image.h"
#include "history/change_page.h"
#include "history/fleet_page.h"
#include "history/folder_name.h"
#include "history/html_text.h"
#include "history/incomplete_run.h"
#include "history/page_limits.h"
#include "history/run_lock.h"
#include "history/run_marker.h"
#include "simulator/terminal_simulator.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor::history {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Texts a terminal may hold, and what of them must never reach the page as markup.
const char* const hostile[] = {
    "<script>alert(1)</script>",
    "\"><img src=x onerror=alert(1)>",
    "</style><h1>x",
    "\u202Egnp.exe",
    "a'b&c",
    "</bdi></td></tr></table><b>",
};

// Each hostile text goes through both helpers the pages use: html_escaped for the characters,
// isolated for the wrapping. The exact strings further down pin which entity or replacement each
// special byte gets.
TEST(HtmlText, NothingATerminalSendsCanBecomeMarkup) {
    for (const char* text : hostile) {
        SCOPED_TRACE(text);
        const std::string escaped = html_escaped(text);
        // Without an angle bracket the text cannot open or close a tag, and without a quote it
        // cannot end an attribute value. The ampersand is not searched for, because the escapes
        // themselves contain it.
        EXPECT_EQ(escaped.find_first_of("<>\"'"), std::string::npos) << escaped;
        // The bdi element confines text direction, so a right-to-left override such as the one in
        // the fourth text cannot reorder what stands after the name.
        EXPECT_EQ(isolated(text), "<bdi>" + escaped + "</bdi>");
    }
    EXPECT_EQ(html_escaped("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
    // Bytes that are not UTF-8 and controls become U+FFFD; tab and line feed stay.
    EXPECT_EQ(html_escaped(std::string("x\xFF\xC3y\0z\x1B\t\n\xC2\x85", 11)),
              "x\xEF\xBF\xBD\xEF\xBF\xBDy\xEF\xBF\xBDz\xEF\xBF\xBD\t\n\xEF\xBF\xBD");
    // Well-formed multi-byte characters pass unchanged, the ideographic space U+3000 included.
    EXPECT_EQ(html_escaped("山田\u3000太郎"), "山田\u3000太郎");
    EXPECT_EQ(url_segment("127.0.0.1_8080"), "127.0.0.1_8080");
    // The slash must be encoded, or one folder name would become two path segments; "?" and "#"
    // would start a query or fragment. Encoding works byte by byte: 山 is E5 B1 B1 in UTF-8 and
    // gives three escapes.
    EXPECT_EQ(url_segment("a b/\"c\"#?%山"), "a%20b%2F%22c%22%23%3F%25%E5%B1%B1");
}

TEST(HtmlText, EveryPageForbidsScriptsAndFetches) {
    const std::string start = page_start("</title><script>x</script>");
    // The policy blocks every load except images embedded as data: URLs and inline styles, which
    // is how the pages carry faces and layout in one file.
    EXPECT_NE(start.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                         "'none'; img-src data:; style-src 'unsafe-inline'\">"),
              std::string::npos);
    // The policy comes before anything that could load.
    EXPECT_LT(start.find("Content-Security-Policy"), start.find("<title>"));
    // The title passed in tries to close the title element and start a script, so it must come out
    // escaped.
    EXPECT_EQ(start.find("<script"), std::string::npos);
    EXPECT_NE(start.find("@page { size: A4"), std::string::npos);
}

// Returns the first capture group of each match in page order. The pattern needs at least one
// group, and any further group is matched but not returned. Parentheses in a pattern are groups,
// not literal characters.
std::vector<std::string> all(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
        found.push_back((*it)[1]);
    return found;
}

// Counts a literal string, so markup needs no regex escaping. The search resumes one byte after
// each hit, so overlapping hits would count too.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Each test fills changes, persons and the two face folders, then calls html() to render them.
class ChangePageTest : public testing::Test {
protected:
    // Stores the bytes under the name face_file_path forms from the userId and name. The person
    // must have a name, because the optional is dereferenced unchecked.
    void picture(const fs::path& folder, const RunPerson& p, const std::string& bytes) {
        write_file(face_file_path(folder, p.user_id, *p.name), bytes);
    }
    // Renders the members as they are at the time of the call, so a test may change them and call
    // again. The first run name is the current run, the second the earlier one it is compared
    // with.
    std::string html() {
        std::ostringstream out;
        write_change_page({"127.0.0.1:8080", "2026-12-17_030000", "2026-12-16_030000", &changes,
                           &persons, faces, earlier_faces},
                          out);
        return out.str();
    }

    // Must be declared before the two folders: members are initialised in declaration order, and
    // both paths are built from temp.path().
    TempDir temp{"change-page"};
    fs::path faces = temp.path() / "now" / "faces";
    fs::path earlier_faces = temp.path() / "earlier" / "faces";
    RunChanges changes;
    std::vector<RunPerson> persons;
    void SetUp() override {
        fs::create_directories(faces);
        fs::create_directories(earlier_faces);
    }
};

TEST_F(ChangePageTest, SectionsSortedByUserIdWithFacesOfBothRuns) {
    // The userIds are deliberately out of order and their lengths differ, so the page has to sort
    // them itself. Four of the names are hostile texts.
    const RunPerson added_late{"p3", "1001", "山田　太郎"}, added_early{"p4", "999", hostile[0]},
        added_bad{"p5", "1010", hostile[2]}, removed{"p6", "1002", hostile[3]},
        replaced{"p7", "1003", hostile[1]};
    // The replaced person gets a picture here and another in the earlier folder below, since its
    // row shows old and new side by side.
    for (const RunPerson& p : {added_late, added_early, replaced})
        picture(faces, p, sim::make_jpeg(240, 320, 1));
    // A file that exists but is no JPEG: the person must still get a row, with a placeholder for
    // the face.
    picture(faces, added_bad, "GIF89a, not a JPEG");
    picture(earlier_faces, removed, sim::make_jpeg(120, 160, 2));
    picture(earlier_faces, replaced, sim::make_jpeg(120, 160, 3));
    changes.persons_added = {added_late, added_early, added_bad};
    changes.persons_removed = {removed};
    changes.pictures_added = {face_file_name("1001", *added_late.name),
                              face_file_name("999", *added_early.name),
                              face_file_name("1010", *added_bad.name)};
    changes.pictures_removed = {face_file_name("1002", *removed.name)};
    changes.pictures_replaced = {face_file_name("1003", *replaced.name)};
    // The persons of the current run. The removed person is absent, so its name has to come from
    // changes.persons_removed, while pictures_replaced gives only a file name for the replaced
    // one.
    persons = {added_late, added_early, added_bad, replaced};
    const std::string page = html();

    EXPECT_EQ(all(page, "data-count=\"([a-z-]+)\""),
              (std::vector<std::string>{"persons-added", "persons-removed", "pictures-added",
                                        "pictures-removed", "pictures-replaced"}));
    // The same five counters in the same order, now their values.
    EXPECT_EQ(all(page, "data-count=\"[a-z-]+\">(\\d+)<"),
              (std::vector<std::string>{"3", "1", "3", "1", "1"}));
    EXPECT_NE(page.find("2026-12-17 03:00:00"), std::string::npos);
    EXPECT_NE(page.find("2026-12-16 03:00:00"), std::string::npos);
    // Five counters but three sections: the added and removed pictures here belong to persons
    // already listed as added or removed, whose rows show the face.
    EXPECT_EQ(all(page, "<section id=\"([a-z-]+)\""),
              (std::vector<std::string>{"persons-added", "persons-removed", "pictures-replaced"}));
    // The order is numeric, not textual: as text "1001" would come before "999". Sorting restarts
    // in each section, so 1002 and 1003 follow 1010.
    EXPECT_EQ(all(page, "<td class=\"uid id\"><bdi>([^<]*)</bdi>"),
              (std::vector<std::string>{"999", "1001", "1010", "1002", "1003"}));
    // Two added faces, the removed one from the earlier run, old and new of the replaced.
    EXPECT_EQ(all(page, "(<img class=\"face\")").size(), 5u);
    // The one placeholder belongs to 1010, whose file is not a JPEG.
    EXPECT_EQ(all(page, "(画像を表示できません)").size(), 1u);
    // "/9j/" is the base64 form of the bytes FF D8 FF that open a JPEG, so each embedded face
    // really holds JPEG data.
    EXPECT_EQ(all(page, "src=\"(data:image/jpeg;base64,)/9j/").size(), 5u);
    // Each name isolated, none as markup.
    for (const char* text : {hostile[0], hostile[1], hostile[2], hostile[3]}) {
        EXPECT_NE(page.find("<td class=\"name\">" + isolated(text) + "</td>"), std::string::npos)
            << text;
        // The text with the direction override has no angle bracket and is no markup, so it may
        // stand on the page as it is. The others must not appear raw anywhere.
        if (std::string(text).find('<') != std::string::npos) {
            EXPECT_EQ(page.find(text), std::string::npos) << text;
        }
    }
    EXPECT_EQ(page.find("<script"), std::string::npos);
    // The "no changes" line must not appear beside real changes.
    EXPECT_EQ(page.find("変更なし"), std::string::npos);
}

TEST_F(ChangePageTest, NothingChangedSaysSoAndAPersonWithoutANameFindsItsPicture) {
    // Nothing has been filled in yet, so this renders an empty set of changes.
    EXPECT_NE(html().find("<p class=\"nochange\">変更なし</p>"), std::string::npos);
    EXPECT_EQ(html().find("<section"), std::string::npos);

    // A record made before names were kept: the face is the one picture of its userId.
    write_file(earlier_faces / fs::path(u8"1002_佐藤.jpg"), sim::make_jpeg(60, 80, 4));
    // Two fields only, so the name stays nullopt. The face file's name cannot be formed from the
    // record and has to be found by the userId in front of the underscore.
    changes.persons_removed = {{"p1", "1002"}};
    changes.pictures_removed = {"1002_佐藤.jpg"};
    const std::string page = html();
    // The name cell says that no name was recorded instead of staying blank.
    EXPECT_NE(page.find("（名前の記録なし）"), std::string::npos);
    EXPECT_EQ(all(page, "(<img class=\"face\")").size(), 1u);
    EXPECT_EQ(page.find("変更なし"), std::string::npos);
}

// A terminal filled again: 20,000 persons under new personIds, every picture
// replaced. Each face file is a link to one of two JPEGs, so that any row the
// page could list (and as many again) could show a face and only the limits
// keep the page small; the rows beyond need no file, and without them the
// test stays quick where links are slow.
TEST_F(ChangePageTest, ATerminalFilledAgainStaysWithinItsLimits) {
    constexpr std::size_t count = 20000;
    const fs::path old_face = temp.path() / "old.jpg", new_face = temp.path() / "new.jpg";
    write_file(old_face, sim::make_jpeg(120, 160, 5));
    write_file(new_face, sim::make_jpeg(120, 160, 6));
    std::vector<RunPerson> earlier;
    // UserIds run from 100000 to 119999, all six digits long, so text order and number order agree
    // and the expected first rows are easy to name.
    for (std::size_t i = 0; i < count; ++i) {
        const std::string user = std::to_string(100000 + i), name = "名前" + std::to_string(i);
        // Same userId and name but another personId in each run, which is why everybody counts
        // both as removed and as added.
        earlier.push_back({"old" + std::to_string(i), user, name});
        persons.push_back({"new" + std::to_string(i), user, name});
        // With 1,000 rows a section, the first 2,000 persons get a link in each folder. Rows past
        // the row limit could therefore show a face if the limit failed.
        if (i < 2 * page_rows_per_section) {
            fs::create_hard_link(old_face, face_file_path(earlier_faces, user, name));
            fs::create_hard_link(new_face, face_file_path(faces, user, name));
        }
        changes.pictures_replaced.push_back(face_file_name(user, name));
    }
    std::sort(changes.pictures_replaced.begin(), changes.pictures_replaced.end());
    changes.persons_added = persons;
    changes.persons_removed = earlier;
    const std::string page = html();

    // Faces are embedded in the page, so its size grows with the number of pictures shown, not
    // just with the rows.
    EXPECT_LE(page.size(), 15u * 1000 * 1000);
    // The part before the first section holds the counters, and taking it alone spares the regex
    // the megabytes of image data behind it.
    const std::string head = page.substr(0, page.find("<section"));
    // The counters give the full numbers although the sections list only part of them. No picture
    // counts as added or removed, since each was replaced.
    EXPECT_EQ(all(head, "data-count=\"[a-z-]+\">(\\d+)<"),
              (std::vector<std::string>{"20000", "20000", "0", "0", "20000"}));
    // Faces for the first rows of each section: one a person, two a replaced picture.
    EXPECT_EQ(occurrences(page, "<img class=\"face\""), 3 * page_pictures_per_section);
    EXPECT_EQ(occurrences(page, "<tr class=\"person\"><td class=\"pic\"><img"),
              2 * page_pictures_per_section);
    // A replaced picture takes two images, so 300 pictures fill 150 rows.
    EXPECT_EQ(occurrences(page, "<tr class=\"replaced\"><td class=\"pics\">"),
              page_pictures_per_section / 2);
    EXPECT_EQ(
        occurrences(page, "<tr class=\"person\">") + occurrences(page, "<tr class=\"replaced\">"),
        3 * page_rows_per_section);
    // The first row without a face follows the last with one, in userId order.
    EXPECT_NE(page.find("<tr class=\"person\"><td class=\"uid id\"><bdi>" +
                        std::to_string(100000 + page_pictures_per_section) + "</bdi>"),
              std::string::npos);
    // 20,000 changes less 1,000 rows leaves 19,000 in each of the three sections.
    const std::string rest = "data-rest=\"" + std::to_string(count - page_rows_per_section) + "\"";
    EXPECT_EQ(occurrences(page, rest), 3u);
    // These sentences hold the limits as written-out numbers: 19,000 follows from 1,000 rows, 301
    // from 300 pictures and 151 from half of them. Changing a constant in page_limits.h means
    // changing these texts too.
    EXPECT_EQ(occurrences(page, "\">ほか 19,000 人はこのページに載せていません。"), 2u);
    EXPECT_EQ(occurrences(page, "<p class=\"limit\">301 人目からは写真を省き"), 2u);
    EXPECT_EQ(occurrences(page, "<p class=\"limit\">151 枚目からは写真を省き"), 1u);
    // Each shortened section links to the CSV report, named after the earlier run, by a relative
    // address.
    EXPECT_EQ(occurrences(page,
                          "<a href=\"changes-since-2026-12-16_030000.csv\">"
                          "changes-since-2026-12-16_030000.csv</a>"),
              3u);
}

TEST(RunMarkerNames, NamesAndTheAddressRoundTripAndOlderMarksStillRead) {
    const TempDir temp("marker");
    // The quote in the first name checks that the marker's JSON escapes it. The second person has
    // no name, which must come back as nullopt and not as some text.
    mark_complete(temp.path(), {"127.0.0.1:9", {{"a", "1", "名\"前"}, {"b", "2"}}, {}});
    const auto record = completed_run(temp.path());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->address, "127.0.0.1:9");
    ASSERT_EQ(record->persons.size(), 2u);
    EXPECT_EQ(record->persons[0].name, "名\"前");
    EXPECT_EQ(record->persons[1].name, std::nullopt);
    // A name is no part of who a person is.
    EXPECT_EQ((RunPerson{"a", "1", "x"}), (RunPerson{"a", "1", "y"}));

    // Overwrites the marker with one that has neither an address nor names. It must still count as
    // a completed run.
    write_file(temp.path() / run_marker_name,
               R"({"persons": [{"personId": "a", "userId": "1"}], "pictures": []})");
    const auto older = completed_run(temp.path());
    ASSERT_TRUE(older);
    EXPECT_EQ(older->address, "");
    EXPECT_EQ(older->persons[0].name, std::nullopt);
}

// Forms a run folder's name in local time, such as 2026-12-17_030000. That is 17 characters and
// fits the buffer with its terminator.
std::string run_name(std::time_t at) {
    char name[32];
    std::strftime(name, sizeof name, "%Y-%m-%d_%H%M%S", std::localtime(&at));
    return name;
}

TEST(FleetPage, EachTerminalFolderARowAndTroubleStandsOut) {
    const TempDir temp("fleet");
    const fs::path dir = temp.path();
    // Taken once and used throughout: folder names are formed again from it below, and ages on the
    // page are measured against it.
    const std::time_t now = std::time(nullptr);
    const auto complete_run = [&](const std::string& terminal, std::time_t at,
                                  const std::string& report) {
        const fs::path run = dir / terminal / run_name(at);
        fs::create_directories(run);
        mark_complete(run, {"127.0.0.1:" + terminal.substr(10), {{"a", "1"}, {"b", "2"}}, {}});
        if (!report.empty()) {
            write_file(run / "changes-since-2026-01-01_000000.csv", report);
            write_file(run / "changes-since-2026-01-01_000000.html", "<!DOCTYPE html>");
        }
        return run;
    };
    // A byte order mark, then five records. The quoted userId contains a line break, so counting
    // lines would give a wrong tally; a reader has to follow the quotes.
    const std::string report =
        "\xEF\xBB\xBF変更,personId,userId,写真\r\n人物追加,x,\"1\r\n2\",\r\n人物削除,y,3,\r\n"
        "写真追加,,,a.jpg\r\n写真差し替え,,,b.jpg\r\n写真差し替え,,,c.jpg\r\n";
    // An hour-old run is fresh and one of 48 hours is stale. The third terminal has a fresh
    // complete run followed by a failure, so it is failed but not stale.
    complete_run("127.0.0.1_1001", now - 3600, report);
    complete_run("127.0.0.1_1002", now - 48 * 3600, "");
    complete_run("127.0.0.1_1003", now - 7200, report);
    const fs::path failed = dir / "127.0.0.1_1003" / run_name(now - 60);
    fs::create_directories(failed);
    record_incomplete(failed, {"127.0.0.1:1003", "失敗: <b>list request</b> failed"});
    // A run folder with no marker, no failure record and no lock: a run that broke off without
    // leaving a reason.
    fs::create_directories(dir / "127.0.0.1_1004" / run_name(now - 30));
    // This folder must give no row; the page below has exactly six.
    fs::create_directories(dir / "not-a-terminal" / "notes");

    // A run going on now after a complete one, and a failure recorded with
    // its Japanese reason and its technical line.
    complete_run("127.0.0.1_1005", now - 3600, "");
    const fs::path running = dir / "127.0.0.1_1005" / run_name(now - 20);
    fs::create_directories(running);
    // The lock has to stay held until both page writes at the end are done. Without it this folder
    // would look like the broken-off run of 1004.
    const std::optional<RunLock> lock = RunLock::take(running);
    ASSERT_TRUE(lock);
    const fs::path unreachable = dir / "127.0.0.1_1006" / run_name(now - 50);
    fs::create_directories(unreachable);
    // The third field is the technical line, which the page shows apart from the reason.
    record_incomplete(unreachable, {"127.0.0.1:1006", "端末に接続できませんでした。",
                                    "export from 127.0.0.1:1006 failed: refused"});

    const auto tally = tally_change_report(dir / "127.0.0.1_1001" / run_name(now - 3600) /
                                           "changes-since-2026-01-01_000000.csv");
    ASSERT_TRUE(tally);
    EXPECT_EQ(tally->persons_added, 1u);
    EXPECT_EQ(tally->persons_removed, 1u);
    EXPECT_EQ(tally->pictures_added, 1u);
    EXPECT_EQ(tally->pictures_replaced, 2u);
    // A report cut inside a quoted field gives no counts rather than wrong ones.
    write_file(dir / "cut.csv", report.substr(0, report.find("2\",")));
    // The cut falls right after the line break inside the quoted userId, so the quote is never
    // closed.
    EXPECT_FALSE(tally_change_report(dir / "cut.csv"));
    // Leaves only terminal folders, and the one that is not, for the fleet page to read.
    fs::remove(dir / "cut.csv");

    std::ostringstream html;
    write_fleet_page_html(read_fleet(dir), now, html);
    const std::string page = html.str();
    // Only the class suffix is returned, the first of the two groups. 1004 and 1006 have no
    // complete run at all and are both stale and failed; 1005 has a fresh one and is merely
    // running.
    EXPECT_EQ(all(page, "<tr class=\"terminal([a-z ]*)\"><td class=\"address\"><bdi>([^<]*)"),
              (std::vector<std::string>{"", " stale", " failed", " stale failed", " running",
                                        " stale failed"}));
    // Nothing in 1004 records an address, so its folder name with the underscore stands in.
    EXPECT_EQ(all(page, "<td class=\"address\"><bdi>([^<]*)"),
              (std::vector<std::string>{"127.0.0.1:1001", "127.0.0.1:1002", "127.0.0.1:1003",
                                        "127.0.0.1_1004", "127.0.0.1:1005", "127.0.0.1:1006"}));
    // Four terminals need a look: 1002, 1003, 1004 and 1006. Three are incomplete and three are
    // stale, and the sums overlap because 1004 and 1006 are both. The 8 persons are two from each
    // of the four complete runs.
    EXPECT_NE(
        page.find("端末 <strong>6</strong> 台 ・ 要確認 <strong>4</strong> 台（未完了 3、古い 3）"
                  " ・ 実行中 1 台 ・ 人数 計 8 ・ 写真 計 0"),
        std::string::npos)
        << page;
    // The picture number 3 is one added plus two replaced. For 1003 the link leads to the last
    // complete run, not to the failed one after it. The minus is U+2212, not a hyphen.
    EXPECT_EQ(
        all(page, "<a href=\"([^\"]*)\">\\+1 \u22121 写真 3</a>"),
        (std::vector<std::string>{
            "127.0.0.1_1001/" + run_name(now - 3600) + "/changes-since-2026-01-01_000000.html",
            "127.0.0.1_1003/" + run_name(now - 7200) + "/changes-since-2026-01-01_000000.html"}));
    EXPECT_NE(page.find("<bdi>失敗: &lt;b&gt;list request&lt;/b&gt; failed</bdi>"),
              std::string::npos);
    // The text for 1004, which left no reason.
    EXPECT_NE(page.find("中断（理由の記録なし）"), std::string::npos);
    EXPECT_NE(page.find("実行中 <time>" + run_start_text(run_name(now - 20)) + "</time> から"),
              std::string::npos);
    EXPECT_NE(page.find("<div class=\"reason\"><bdi>端末に接続できませんでした。</bdi></div>"
                        "<div class=\"detail\"><bdi>export from 127.0.0.1:1006 failed: "
                        "refused</bdi></div>"),
              std::string::npos);
    // Complete runs without a change report are marked as a first run.
    EXPECT_NE(page.find("初回"), std::string::npos);

    // Reads the folders again by itself and must give the same page, byte for byte, for the same
    // time.
    write_fleet_page(dir, now);
    EXPECT_EQ(read_file(dir / fleet_page_name), page);
}

// The sites the run's list names come after the address, escaped; a terminal
// of another list sharing the folder has none.
TEST(FleetPage, EachTerminalShowsTheSitesTheRunsListNamesForIt) {
    const TempDir temp("fleet-sites");
    const std::time_t now = std::time(nullptr);
    for (const std::string port : {"1001", "1002"}) {
        const fs::path run = temp.path() / ("127.0.0.1_" + port) / run_name(now - 60);
        fs::create_directories(run);
        mark_complete(run, {"127.0.0.1:" + port, {}, {}});
    }
    // The map is keyed by folder_key of the folder name, not by the address. 1002 is left out on
    // purpose.
    const SitesByFolder sites{{folder_key("127.0.0.1_1001"), {"本社", "<警備>"}}};
    const std::vector<TerminalRow> rows = read_fleet(temp.path(), sites);
    ASSERT_EQ(rows.size(), 2u);
    // The row keeps the site names raw; escaping happens only when the page is written.
    EXPECT_EQ(rows[0].sites, (std::vector<std::string>{"本社", "<警備>"}));
    EXPECT_TRUE(rows[1].sites.empty());
    std::ostringstream html;
    write_fleet_page_html(rows, now, html);
    // The lazy group stops at the first closing tag, so each match is one cell. A terminal without
    // sites gets no empty span.
    EXPECT_EQ(all(html.str(), "<td class=\"address\">(.*?)</td>"),
              (std::vector<std::string>{
                  "<bdi>127.0.0.1:1001</bdi> <span class=\"muted sites\"><bdi>本社・&lt;警備&gt;</bdi></span>",
                  "<bdi>127.0.0.1:1002</bdi>"}));
}

// A fleet beyond the rows of one page: the terminals that need a look come
// first whatever their names, the rest are counted.
TEST(FleetPage, AFleetBeyondThePageShowsTroubleFirst) {
    const std::time_t now = std::time(nullptr);
    std::vector<TerminalRow> rows;
    // With 1,000 rows a page this makes 1,010 terminals, directly as rows and without any folders.
    // The numbers have six digits, so names sort in the order they are made.
    for (std::size_t i = 0; i < page_rows_per_section + 10; ++i) {
        TerminalRow row;
        row.folder = row.address = "10.0.0." + std::to_string(100000 + i);
        // The last three have no complete run.
        if (i + 3 < page_rows_per_section + 10)
            row.complete = TerminalRow::Complete{run_name(now - 60), 1, 1, std::nullopt, ""};
        rows.push_back(std::move(row));
    }
    std::ostringstream html;
    write_fleet_page_html(rows, now, html);
    const std::string page = html.str();
    const std::vector<std::string> addresses = all(page, "<td class=\"address\"><bdi>([^<]*)");
    ASSERT_EQ(addresses.size(), page_rows_per_section);
    // The index of the last row is 1,009, so this is 101009 and the three in trouble are 101007 to
    // 101009.
    const std::size_t last = 100000 + page_rows_per_section + 9;
    // Trouble comes first in name order, then the rest starts again from the lowest name.
    EXPECT_EQ(std::vector<std::string>(addresses.begin(), addresses.begin() + 4),
              (std::vector<std::string>{"10.0.0." + std::to_string(last - 2),
                                        "10.0.0." + std::to_string(last - 1),
                                        "10.0.0." + std::to_string(last), "10.0.0.100000"}));
    EXPECT_NE(page.find("端末 <strong>" + std::to_string(page_rows_per_section + 10) +
                        "</strong> 台 ・ 要確認 <strong>3</strong> 台"),
              std::string::npos);
    // Ten rows are left out, and none of them needs a look because those three were moved to the
    // front. The header above still counts all 1,010.
    EXPECT_NE(page.find("data-rest=\"10\">ほか 10 台（要確認 0 台）"), std::string::npos);
}

}  // namespace
}  // namespace brinmoor::history
