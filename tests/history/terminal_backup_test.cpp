// A terminal's backup as every reader of the backup folder takes it: the
// newest complete run's persons read fast from its record, refused exactly
// where the record's full reader refuses it; the manifest's line for out.csv;
// an export's own folder.

#include "history/terminal_backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/utf8_path.h"
#include "core/text/sha256.h"
#include "history/backup_folder.h"
#include "history/manifest.h"
#include "history/run_marker.h"
#include "history/run_persons.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor::history {
namespace {

namespace fs = std::filesystem;

// The text, the number, the suffix, made by appending: mingw-w64's g++ 12 at
// -O3 warns falsely (-Wrestrict) on a literal + std::to_string in a loop.
std::string numbered(std::string text, int number, std::string_view suffix = {}) {
    // The string is taken by value and grown in place, so the caller's own text stays as it was;
    // numbered("f", 7, ".jpg") gives f7.jpg.
    text += std::to_string(number);
    text += suffix;
    return text;
}

// The persons of a run's mark, read without decoding the whole of it, are
// those the history's own reader gives; a mark that does not read back makes
// its run incomplete, and the run before it is used.
TEST(MarkOfARun, ThePersonsAreTheRecordsWhateverTheOrderAndSizeAndAMarkCutShortIsPassedOver) {
    test_support::TempDir temp("backup-mark");
    const fs::path terminal = temp.path() / "127.0.0.1_8080";
    RunRecord record;
    record.address = "127.0.0.1:8080";
    // Person 1 is p1 with user id 1001. Odd persons have a quote and a backslash in the name,
    // which JSON must escape, and even ones a plain name, so the fast reader has to undo escapes
    // for half of the list and not for the rest.
    for (int i = 0; i < 12000; ++i)
        record.persons.push_back({numbered("p", i), std::to_string(1000 + i),
                                  i % 2 ? std::optional<std::string>(numbered("山田\"　\\", i))
                                        : std::optional<std::string>(numbered("\u5c71\u7530", i))});
    for (int i = 0; i < 12000; ++i) record.pictures[numbered("f", i, ".jpg")] = {{100, 1}, {}};
    // Both runs get the same record, so the persons alone cannot tell them apart; the folder that
    // expect_persons compares shows which run was read.
    const fs::path older = terminal / "2026-12-16_030000", newer = terminal / "2026-12-17_030000";
    fs::create_directories(older);
    fs::create_directories(newer);
    mark_complete(older, record);
    mark_complete(newer, record);
    const std::string text = test_support::read_file(newer / run_marker_name);
    // Holds the fixture to more than 1 MiB. With fewer persons or pictures the test would still
    // run but no longer try a large mark.
    ASSERT_GT(text.size(), 1024u * 1024);
    // An ASSERT inside this lambda leaves only the lambda. It keeps the loop from indexing past a
    // shorter list, while the test itself goes on with its next step.
    const auto expect_persons = [&](const TerminalBackup& backup, const fs::path& run) {
        EXPECT_EQ(backup.folder, run);
        EXPECT_EQ(backup.address, record.address);
        ASSERT_EQ(backup.persons.size(), record.persons.size());
        for (std::size_t i = 0; i < record.persons.size(); ++i) {
            EXPECT_EQ(backup.persons[i].person_id, record.persons[i].person_id);
            EXPECT_EQ(backup.persons[i].user_id, record.persons[i].user_id);
            EXPECT_EQ(backup.persons[i].name, record.persons[i].name);
        }
    };
    // One scratch string goes through every read below, long marks and cut ones in turn, so
    // nothing an earlier read left in it may show in a later result.
    std::string scratch;
    expect_persons(read_terminal_backup(terminal, 0, scratch), newer);

    // The pictures first, the persons after them.
    const std::size_t persons_at = text.find("\"persons\"");
    // These two searches include the comma and space before the member, so each position is the
    // end of the member before it and the slices below can be joined again without a stray
    // separator.
    const std::size_t pictures_at = text.find(", \"pictures\"");
    const std::size_t round_at = text.find(", \"round\"");
    // The slices rely on the written order persons, pictures, round; should the record be written
    // in another order, the test stops here instead of building nonsense.
    ASSERT_TRUE(persons_at < pictures_at && pictures_at < round_at) << text.substr(0, 80);
    // Turns {A, "persons": P, "pictures": Q, "round": R} into {A, "pictures": Q, "persons": P,
    // "round": R}. The + 2 steps over the comma and space before "pictures", which are put back by
    // hand between the two members.
    const std::string reordered =
        text.substr(0, persons_at) + text.substr(pictures_at + 2, round_at - pictures_at - 2) +
        ", " + text.substr(persons_at, pictures_at - persons_at) + text.substr(round_at);
    test_support::write_file(newer / run_marker_name, reordered);
    // The full reader must accept the rearranged text first; only then is the fast reader's answer
    // a matter of member order alone.
    ASSERT_TRUE(completed_run(newer));
    expect_persons(read_terminal_backup(terminal, 0, scratch), newer);

    // The cuts fall in the opening bytes, inside the persons, inside the pictures and two bytes
    // before the end. In the last two the persons are already whole, so a reader that stopped
    // after them would wrongly take the run as complete.
    for (const std::size_t cut :
         {std::size_t{10}, persons_at + 1000, pictures_at + 1000, text.size() - 2}) {
        SCOPED_TRACE(cut);
        test_support::write_file(newer / run_marker_name, text.substr(0, cut));
        // The full reader refuses the cut mark, so the fast one has to fall back to the older run,
        // whose mark was never touched.
        ASSERT_FALSE(completed_run(newer));
        expect_persons(read_terminal_backup(terminal, 0, scratch), older);
    }
}

// A mark made before names were recorded: each name comes from the one
// picture of its userId, none where two pictures could be its.
TEST(MarkOfARun, WithoutNamesTheNamesComeFromThePictures) {
    test_support::TempDir temp("backup-mark");
    const fs::path run = temp.path() / "127.0.0.1_8080" / "2026-12-17_030000";
    fs::create_directories(run);
    RunRecord record;
    // The persons are given no name, only an id and a user id. Person 0 has user id 10000 and the
    // picture 10000_名前0.jpg, from which the name 名前0 is to be taken.
    for (int i = 0; i < 12000; ++i) {
        const std::string user = std::to_string(10000 + i);
        record.persons.push_back({numbered("p", i), user});
        record.pictures[numbered(user + "_名前", i, ".jpg")] = {{100, 1}, {}};
    }
    // User id 10001 now has two pictures, 10001_名前1.jpg and this one, so person 1 must end up
    // without a name rather than with either of the two.
    record.pictures["10001_別人.jpg"] = {{100, 1}, {}};
    mark_complete(run, record);
    std::string scratch;
    // The reader takes the terminal's folder and finds the run in it by itself, hence the parent
    // path.
    const TerminalBackup backup = read_terminal_backup(run.parent_path(), 0, scratch);
    EXPECT_TRUE(backup.names_from_pictures);
    ASSERT_EQ(backup.persons.size(), 12000u);
    EXPECT_EQ(backup.persons[0].name, std::optional<std::string_view>("名前0"));
    EXPECT_EQ(backup.persons[1].name, std::nullopt);
    // The last person, user id 21999, shows that ids and pictures are still matched correctly at
    // the far end of the list.
    EXPECT_EQ(backup.persons[11999].person_id, "p11999");
    EXPECT_EQ(backup.persons[11999].name, std::optional<std::string_view>("名前11999"));
}

// Whatever a record holds, the fast reader and the full one agree on
// whether it is a record at all.
TEST(MarkOfARun, TheFastReaderRefusesWhatTheFullReaderRefuses) {
    const std::string person = R"({"personId": "p1", "userId": "1", "name": "山田"})";
    const std::string picture =
        R"({"file": "1_山田.jpg", "size": 100, "modified": -5, "digest": "00"})";
    // Puts the text together by hand, so that a case can place a malformed person or picture
    // inside an otherwise well-formed record.
    const auto record = [](const std::string& persons, const std::string& pictures) {
        return "{\"address\": \"127.0.0.1:8080\", \"persons\": [" + persons + "], \"pictures\": [" +
               pictures + "], \"round\": 3}\n";
    };
    // The flag whole is the verdict expected of both readers. Some cases go wrong only after the
    // persons: the cut of 5 bytes drops the colon, the 3, the closing brace and the newline behind
    // "round", so the fast reader must follow the text to its end. For nesting, 999 arrays inside
    // the outer object make 1000 levels and are taken; one array more is refused. Where a member
    // is repeated the last one counts, so a userId of "1" followed by 2 is refused.
    const struct {
        const char* name;
        std::string text;
        bool whole;
    } cases[] = {
        {"as written", record(person, picture), true},
        {"no persons, no pictures", record("", ""), true},
        {"members in another order",
         R"({"round": 1, "pictures": [], "persons": [{"userId": "1", "personId": "p"}]})", true},
        {"a person without userId", record(R"({"personId": "p1"})", picture), false},
        {"a userId that is a number", record(R"({"personId": "p1", "userId": 1})", picture), false},
        {"a name that is a number",
         record(R"({"personId": "p1", "userId": "1", "name": 2})", picture), true},
        {"a person that is no object", record(R"("p1")", picture), false},
        {"a picture without size",
         record(person, R"({"file": "a.jpg", "modified": 1, "digest": "00"})"), false},
        {"a picture without modified",
         record(person, R"({"file": "a.jpg", "size": 1, "digest": "00"})"), false},
        {"a picture without digest",
         record(person, R"({"file": "a.jpg", "size": 1, "modified": 1})"), false},
        {"a picture without file", record(person, R"({"size": 1, "modified": 1, "digest": "00"})"),
         false},
        {"a size with a fraction",
         record(person, R"({"file": "a.jpg", "size": 1.5, "modified": 1, "digest": "00"})"), false},
        {"a negative size",
         record(person, R"({"file": "a.jpg", "size": -1, "modified": 1, "digest": "00"})"), false},
        {"a size as text",
         record(person, R"({"file": "a.jpg", "size": "1", "modified": 1, "digest": "00"})"), false},
        {"no pictures member", R"({"persons": []})", false},
        {"persons that are no list", R"({"persons": {}, "pictures": []})", false},
        {"cut short in the pictures", record(person, picture).substr(0, 90), false},
        {"cut short after the pictures",
         record(person, picture).substr(0, record(person, picture).size() - 5), false},
        {"more after the object", record(person, picture) + "{}", false},
        {"an escape the JSON reader refuses",
         record(R"({"personId": "p\q", "userId": "1"})", picture), false},
        {"escapes it takes", record(R"({"personId": "p\"\u5c71", "userId": "1"})", picture), true},
        {"not JSON", "persons", false},
        {"a repeated persons member counts as its last",
         R"({"persons": [{"personId": "a", "userId": "1"}], "pictures": [], "persons": []})", true},
        {"a repeated userId counts as its last",
         record(R"({"personId": "p1", "userId": "1", "userId": 2})", picture), false},
        {"a control character in a name",
         record("{\"personId\": \"p1\", \"userId\": \"1\", \"name\": \"a\tb\"}", picture), false},
        {"bytes that are not UTF-8 in a name",
         record("{\"personId\": \"p1\", \"userId\": \"1\", \"name\": \"\xff\"}", picture), false},
        {"NaN where nothing reads it", R"({"persons": [], "pictures": [], "round": NaN})", true},
        {"nesting deeper than the JSON reader takes",
         "{\"persons\": [], \"pictures\": [], \"x\": " + std::string(1000, '[') +
             std::string(1000, ']') + "}",
         false},
        {"nesting as deep as it takes",
         "{\"persons\": [], \"pictures\": [], \"x\": " + std::string(999, '[') +
             std::string(999, ']') + "}",
         true},
    };
    test_support::TempDir temp("backup-mark");
    std::string buffer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the mark in the same folder, so both readers see exactly this text.
        test_support::write_file(temp.path() / run_marker_name, c.text);
        const auto full = completed_run(temp.path());
        const auto fast = completed_run_persons(temp.path(), buffer);
        EXPECT_EQ(full.has_value(), c.whole);
        // The full reader's verdict is only an EXPECT, this one an ASSERT, because fast is
        // dereferenced below; the check on full in the next line guards the other pointer.
        ASSERT_EQ(fast.has_value(), c.whole);
        if (!full) continue;
        ASSERT_EQ(fast->persons.size(), full->persons.size());
        for (std::size_t i = 0; i < full->persons.size(); ++i) {
            EXPECT_EQ(fast->persons[i].person_id, full->persons[i].person_id);
            EXPECT_EQ(fast->persons[i].user_id, full->persons[i].user_id);
            // For a name that is a number the table sets no expected name; the two readers only
            // have to give the same one.
            EXPECT_EQ(fast->persons[i].name, full->persons[i].name);
        }
    }
}

// out.csv's line of the manifest: among the last lines, further up in a
// manifest of a file sorted after it, none without a manifest, and a
// manifest that lists no out.csv or does not read refused.
TEST(ListedDigest, FromTheEndOrTheWholeManifest) {
    test_support::TempDir run("listed");
    // Without a manifest the answer is empty, not an error; the throws below are for a manifest
    // that is there but of no use.
    EXPECT_EQ(listed_digest(run.path(), "out.csv"), std::nullopt);
    const Sha256Digest table = sha256("table");
    std::vector<ManifestEntry> entries{{"out.csv", table}, {"zz-last.txt", sha256("z")}};
    // In path order the faces/ lines come before out.csv and zz-last.txt after it, which leaves
    // out.csv close to the end but not on the last line.
    for (int i = 0; i < 300; ++i) entries.push_back({numbered("faces/", i, ".jpg"), sha256("f")});
    write_manifest(run.path(), entries);
    EXPECT_EQ(listed_digest(run.path(), "out.csv"), table);
    // Pushed out of the file's last few kilobytes by later lines.
    for (int i = 0; i < 300; ++i) entries.push_back({numbered("zz/", i, ".txt"), sha256("f")});
    write_manifest(run.path(), entries);
    EXPECT_EQ(listed_digest(run.path(), "out.csv"), table);
    // The manifest reads well but has no such line. That is an error and not the empty answer, so
    // a caller can tell it from a run without a manifest.
    EXPECT_THROW(static_cast<void>(listed_digest(run.path(), "none.csv")), ManifestError);
    // Replaces the whole manifest, so even out.csv, found a moment ago, is now refused.
    test_support::write_file(run.path() / manifest_name, "not a manifest line\n");
    EXPECT_THROW(static_cast<void>(listed_digest(run.path(), "out.csv")), ManifestError);
}

// A terminal folder holding an export's out.csv, its rows read by the table
// reader, its names from faces/ where the table has none.
TEST(TerminalBackup, APlainExportIsReadFromItsTable) {
    test_support::TempDir dir("backup-export");
    const fs::path terminal = dir.path() / "192.168.1.100_8080";
    fs::create_directories(terminal / "faces");
    // The first row's quoted field holds a comma and a line break, and the table ends with an
    // empty line. A reader that split on line ends would count more than the two persons expected
    // below. The column x is no name, so names have to come from faces/.
    test_support::write_file(terminal / "out.csv",
                             "personId,userId,x\r\np1,1001,\"a,\r\nb\"\r\np2,1002,\r\n\r\n");
    test_support::write_file(terminal / "faces" / utf8_path("1001_山田.jpg"), "x");
    std::string buffer;
    const TerminalBackup backup = read_terminal_backup(terminal, 0, buffer);
    EXPECT_EQ(backup.kind, BackupKind::PlainExport);
    ASSERT_EQ(backup.persons.size(), 2u);
    EXPECT_EQ(backup.persons[0].person_id, "p1");
    EXPECT_EQ(backup.persons[0].name, std::optional<std::string_view>("山田"));
    // No picture begins with 1002, so the second person stays without a name.
    EXPECT_EQ(backup.persons[1].name, std::nullopt);
    EXPECT_TRUE(backup.names_from_pictures);
    EXPECT_EQ(face_path(backup, backup.persons[0]), terminal / "faces" / utf8_path("1001_山田.jpg"));
    EXPECT_EQ(terminal_folders(dir.path(), TerminalFolders::DatedRunsOrExport),
              std::vector<fs::path>{terminal});
    // The folder holds an export and no dated run, so it is listed only when exports are asked for
    // as well.
    EXPECT_TRUE(terminal_folders(dir.path(), TerminalFolders::DatedRuns).empty());

    // This header has userId but no personId. The table is refused as a whole: the kind becomes
    // None and the reason goes into problem.
    test_support::write_file(terminal / "out.csv", "name,userId\r\nx,1\r\n");
    const TerminalBackup refused = read_terminal_backup(terminal, 0, buffer);
    EXPECT_EQ(refused.kind, BackupKind::None);
    // An empty problem turns into empty text, in which the search finds nothing, so the check also
    // fails when no reason was given.
    EXPECT_NE(refused.problem.value_or("").find("見出しに personId と userId の列がありません"),
              std::string::npos);
}

}  // namespace
}  // namespace brinmoor::history
