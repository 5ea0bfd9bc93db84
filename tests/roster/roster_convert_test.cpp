// Rosters converted into import files on the disk: an export of the terminal
// simulator given back byte for byte, the same output from every encoding,
// the rows that are problems, and an earlier output kept whatever goes wrong.

#include "roster/roster_convert.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/export/face_image.h"
#include "core/export/registration_export.h"
#include "core/text/base64.h"
#include "net/registry_client.h"
#include "simulator/terminal_simulator.h"
#include "tests/roster/cp932_bytes.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor::roster {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::utf8;
using test_support::write_file;

// Each test works in a temporary folder of its own. The rosters, the pictures they name and the
// outputs all lie below it, so relative picture names resolve from the roster's folder.
class Conversion : public testing::Test {
protected:
    // A file below the folder, its own folders made.
    fs::path put(const std::string& name, const std::string& bytes) {
        // The name is UTF-8. Going through a u8string keeps its characters on Windows, where a
        // path built from a plain string is read in the active code page.
        const fs::path path = folder / fs::path(std::u8string(name.begin(), name.end()));
        fs::create_directories(path.parent_path());
        write_file(path, bytes);
        return path;
    }

    // The same seed gives the same bytes, so a test makes the expected picture again with the seed
    // it used for the file.
    static std::string jpeg(std::uint64_t seed) { return sim::make_jpeg(64, 48, seed); }

    // Uses several threads unless told otherwise, so the row order is checked with more than one
    // worker allowed.
    ConvertSummary convert(const fs::path& roster, const fs::path& output, unsigned threads = 3) {
        ConvertOptions options;
        options.threads = threads;
        return convert_roster(roster, output, options);
    }

    // The files in the folder, so that a temporary one left behind shows.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.push_back(utf8(entry.path().filename()));
        // Directory iteration has no set order; sorting lets two listings be compared with ==.
        std::sort(found.begin(), found.end());
        return found;
    }

    test_support::TempDir temp{"roster"};
    fs::path folder = temp.path();
};

// Goes the whole way round: a simulated terminal of 40 persons is exported to out.csv and faces,
// that out.csv is converted, and the decoded pictures are compared with the files in faces.
TEST_F(Conversion, AnExportGivesBackEveryPictureByteForByteAndEveryCellAsOutCsvHasIt) {
    const sim::TerminalSimulator terminal(
        sim::generate_registry({.persons = 40, .face_bytes = 6000, .seed = 7}));
    fs::create_directory(folder / "faces");
    export_registrations(terminal.address(), http_registry_calls(), folder);
    const fs::path output = folder / "import.csv";

    const ConvertSummary summary = convert(folder / "out.csv", output, 4);
    EXPECT_EQ(summary.rows_written, 40u);
    EXPECT_EQ(summary.pictures, 40u);
    EXPECT_EQ(summary.adjusted, 0u);
    EXPECT_TRUE(summary.problems.empty());

    const std::string bytes = read_file(output);
    // The output carries no byte order mark, and its last row is ended too.
    EXPECT_FALSE(bytes.starts_with("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.ends_with("\r\n"));
    const RosterTable exported = read_roster(folder / "out.csv");
    const RosterTable converted = parse_roster(bytes);
    // The output keeps the input's columns in their order and adds one at the end, so the picture
    // is the last cell of a row.
    std::vector<std::string> header = exported.header;
    header.push_back("picture_base64");
    EXPECT_EQ(converted.header, header);
    ASSERT_EQ(converted.rows.size(), exported.rows.size());
    const auto user_id = static_cast<std::size_t>(column_index(exported, "userId"));
    const auto name = static_cast<std::size_t>(column_index(exported, "name"));
    for (std::size_t i = 0; i < exported.rows.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<std::string> cells = converted.rows[i].cells;
        // Fatal, because back() and pop_back() below need a cell to be there.
        ASSERT_EQ(cells.size(), header.size());
        const std::string picture = decode_base64(cells.back());
        // With the picture taken off, what is left must equal the exported row cell for cell.
        cells.pop_back();
        EXPECT_EQ(cells, exported.rows[i].cells);
        const auto& row = exported.rows[i].cells;
        // The expected file is found through face_file_path, from the user ID and the name, so the
        // test does not repeat the naming rule.
        EXPECT_EQ(picture, read_file(face_file_path(folder / "faces", row[user_id], row[name])));
    }
}

// The texts are picked to be awkward in CP932: a full-width space, half-width kana, a circled
// digit and a full-width tilde, besides a comma and a line break inside quotes. The third row
// leaves its picture cell empty, and its picture comes from faces by user ID and name.
TEST_F(Conversion, TheSameRosterInUtf8WithABomAndInCp932GivesTheSameFile) {
    put("写真/山田　太郎.jpg", jpeg(1));
    put("写真/ｻﾄｳ①.jpg", jpeg(2));
    put("faces/1003_鈴木～.jpg", jpeg(3));
    const std::string roster =
        "userId,name,写真,所属\r\n"
        "1001,山田　太郎,写真\\山田　太郎.jpg,\"総務部, 東京\"\r\n"
        "1002,ｻﾄｳ①,写真/ｻﾄｳ①.jpg,経理部\r\n"
        "1003,鈴木～,,\"営業部\r\n大阪\"\r\n";
#ifdef _WIN32
    const std::string bytes = roster;
#else
    // Here a backslash is no separator: the Windows path is given with slashes.
    std::string bytes = roster;
    // The 7 counts bytes: two characters of three bytes each and one backslash. The header has a
    // comma after the same word, so the first match is the path in the first row.
    bytes.replace(bytes.find("写真\\"), 7, "写真/");
#endif
    const std::vector<std::pair<std::string, std::string>> rosters{
        {"utf8.csv", bytes}, {"bom.csv", "\xEF\xBB\xBF" + bytes}, {"cp932.csv", test_support::cp932_bytes(bytes)}};
    std::string first;
    for (const auto& [name, content] : rosters) {
        SCOPED_TRACE(name);
        const fs::path output = folder / ("out-" + name);
        const ConvertSummary summary = convert(put(name, content), output);
        EXPECT_EQ(summary.pictures, 3u);
        EXPECT_TRUE(summary.problems.empty());
        const std::string written = read_file(output);
        // The plain UTF-8 roster comes first and sets the bytes that the other two must match.
        if (first.empty()) first = written;
        EXPECT_EQ(written, first);
    }
    const RosterTable table = parse_roster(first);
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[2].cells[3], "営業部\r\n大阪");
    // Four columns came in, so index 4 is the added picture.
    EXPECT_EQ(decode_base64(table.rows[2].cells[4]), jpeg(3));
}

// Rows come in ending in a bare LF and go out ending in CRLF, while the LF inside a quoted cell
// stays as it is. Cells with a comma, a quote or a line break are quoted; the outer spaces of "
// spaced " are kept without quotes.
TEST_F(Conversion, CellsAreWrittenAsOutCsvQuotesThem) {
    put("a.jpg", jpeg(1));
    const fs::path roster = put("roster.csv",
                                "picture,note,memo\n"
                                "a.jpg,\"a, b\",\"say \"\"hi\"\"\"\n"
                                "a.jpg,\"two\nlines\", spaced \n");
    const fs::path output = folder / "out.csv";
    (void)convert(roster, output);
    const std::string base64 = encode_base64(jpeg(1));
    EXPECT_EQ(read_file(output), "picture,note,memo,picture_base64\r\n"
                                 "a.jpg,\"a, b\",\"say \"\"hi\"\"\"," + base64 + "\r\n"
                                 "a.jpg,\"two\nlines\", spaced ," + base64 + "\r\n");
}

TEST_F(Conversion, EachBadRowIsAProblemOfItsOwnAndTheOthersAreWritten) {
    put("good.jpg", jpeg(1));
    put("text.jpg", "userId,name\n");
    const std::string whole = jpeg(2);
    // Half of a real JPEG still starts like a picture, which sets CutShort apart from the
    // NotAPicture of text.jpg.
    put("cut.jpg", whole.substr(0, whole.size() / 2));
    fs::create_directory(folder / "folder.jpg");
    // Over the limit, yet it takes no room: it must never be read.
    write_file(folder / "huge.jpg", "");
    // Growing the empty file gives it a size one byte over the limit, the smallest that is too
    // large.
    fs::resize_file(folder / "huge.jpg", picture::max_picture_bytes + 1);
    put("faces/2001_顔.jpg", jpeg(3));

    const struct {
        const char* row;
        std::optional<ProblemKind> problem;
        // A picture problem still leaves the row in the output, with an empty picture cell. Here
        // just the two rows with a wrong number of cells, one short and one over, are left out.
        bool written;
    } cases[] = {
        {"1001,good.jpg,山田", std::nullopt, true},
        {"1002,missing.jpg,佐藤", ProblemKind::Missing, true},
        {"1003,text.jpg,鈴木", ProblemKind::NotAPicture, true},
        {"1004,cut.jpg,高橋", ProblemKind::CutShort, true},
        {"1005,huge.jpg,田中", ProblemKind::TooLarge, true},
        {"1006,folder.jpg,伊藤", ProblemKind::Unreadable, true},
        {"1001,good.jpg,渡辺", ProblemKind::RepeatedUserId, true},
        {"1007,good.jpg", ProblemKind::CellCount, false},
        {"1008,good.jpg,中村,extra", ProblemKind::CellCount, false},
        {",,小林", ProblemKind::NoPictureName, true},
        {"2001,,顔", std::nullopt, true},
        {"1009,//127.0.0.1/share/good.jpg,加藤", ProblemKind::NetworkPath, true},
        {"1010,NUL.jpg,吉田", ProblemKind::NetworkPath, true},
        {"1011,,山本", ProblemKind::Missing, true},
    };
    std::string roster = "userId,picture,name\n";
    for (const auto& c : cases) roster += std::string(c.row) + "\n";
    const fs::path output = folder / "import.csv";
    ConvertOptions options;
    options.threads = 3;
    std::vector<std::pair<std::size_t, std::string>> given_rows;  // number and picture
    options.row_written = [&](const RowResult& row, std::string_view picture) {
        // The picture is copied into a string, so the checks below do not depend on how long the
        // view stays valid. Nothing is locked here, which relies on the calls coming one at a
        // time.
        given_rows.emplace_back(row.number, picture);
    };
    const ConvertSummary summary = convert_roster(put("roster.csv", roster), output, options);

    const Roster read = load_roster(folder / "roster.csv");
    const RosterTable& table = read.table;
    // The check without writing runs on the same roster, and has to find for each row the problem
    // that the conversion reported.
    const std::vector<RowResult> checked = check_roster(read, ConvertOptions{});
    const RosterTable written = read_roster(output);
    // Two positions that fall behind i separately: a row left out does not move out_row, and a
    // good row does not move problem. At user ID 2001, i is 10, out_row is 8 and problem is 9.
    std::size_t out_row = 0, problem = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.row);
        // The header is number 1, so the case at index 0 is row 2.
        EXPECT_EQ(checked[i].number, i + 2);
        EXPECT_EQ(checked[i].problem ? std::optional(checked[i].problem->kind) : std::nullopt, c.problem);
        // Failed speaks of the picture or the row's form, not of the output: most of these rows
        // are still written.
        EXPECT_EQ(checked[i].state, c.problem ? RowState::Failed : RowState::Ready);
        if (c.problem) {
            ASSERT_LT(problem, summary.problems.size());
            EXPECT_EQ(summary.problems[problem].number, i + 2);
            EXPECT_EQ(summary.problems[problem].problem->kind, *c.problem);
            ++problem;
        }
        // A row left out has nothing in the output to compare, and out_row must stay where it is
        // for the next one.
        if (!c.written) continue;
        ASSERT_LT(out_row, written.rows.size());
        const std::vector<std::string>& cells = written.rows[out_row++].cells;
        std::vector<std::string> given = table.rows[i].cells;
        // Two cases have a picture: the first takes good.jpg, made from seed 1, and user ID 2001
        // takes its file in faces, made from seed 3. The repeated user ID names good.jpg as well,
        // yet its cell stays empty.
        given.push_back(c.problem ? "" : encode_base64(i == 0 ? jpeg(1) : jpeg(3)));
        EXPECT_EQ(cells, given);
        // Handed on as written, in row order.
        ASSERT_LT(out_row - 1, given_rows.size());
        EXPECT_EQ(given_rows[out_row - 1].first, i + 2);
        // A row with a problem is handed on too, with an empty picture.
        EXPECT_EQ(given_rows[out_row - 1].second, decode_base64(cells.back()));
    }
    // Together with the checks in the loop, these equal counts show that there was no problem and
    // no row beyond those expected.
    EXPECT_EQ(problem, summary.problems.size());
    EXPECT_EQ(out_row, written.rows.size());
    EXPECT_EQ(given_rows.size(), written.rows.size());
    EXPECT_EQ(summary.rows_written, written.rows.size());
    EXPECT_EQ(summary.pictures, 2u);
    // A relative name is reported as a path below the roster's folder.
    EXPECT_EQ(summary.problems[0].picture, folder / "missing.jpg");
    // With the picture cell empty, the path reported is the face file that was looked for by user
    // ID and name.
    EXPECT_EQ(summary.problems.back().picture, face_file_path(folder / "faces", "1011", "山本"));
}

TEST_F(Conversion, APictureOverTheLimitsIsFittedAndCountedAsAdjusted) {
    const std::string small = jpeg(1);
    put("small.jpg", small);
    put("large.jpg", sim::make_jpeg(1600, 1200, 2));
    const fs::path roster = put("roster.csv", "userId,picture\n1,small.jpg\n2,large.jpg\n");
    ConvertOptions options;
    // The large picture is 1600 by 1200, so its longer side has to be halved, which gives 800 by
    // 600. The small one, 64 by 48, fits already and must pass through byte for byte.
    options.limits.max_side = 800;
    const std::vector<RowResult> checked = check_roster(load_roster(roster), options);
    EXPECT_EQ(checked[0].state, RowState::Ready);
    // The check alone already tells that the picture will be changed, before anything is written.
    EXPECT_EQ(checked[1].state, RowState::Adjusted);
    EXPECT_TRUE(checked[1].adjustments.scaled);

    std::vector<std::string> given;
    options.row_written = [&](const RowResult&, std::string_view picture) {
        given.emplace_back(picture);
    };
    const ConvertSummary summary = convert_roster(roster, folder / "out.csv", options);
    EXPECT_EQ(summary.pictures, 2u);
    EXPECT_EQ(summary.adjusted, 1u);
    const RosterTable written = read_roster(folder / "out.csv");
    EXPECT_EQ(decode_base64(written.rows[0].cells.back()), small);
    // The fitted picture as the file holds it, not the file it came from.
    EXPECT_EQ(given, (std::vector<std::string>{small, decode_base64(written.rows[1].cells.back())}));
    // Assessed again under the same limits, the fitted picture needs no further change, so
    // converting it a second time would leave it alone.
    const picture::Assessment fitted =
        picture::assess_picture(decode_base64(written.rows[1].cells.back()), options.limits);
    EXPECT_EQ(fitted.width, 800);
    EXPECT_EQ(fitted.height, 600);
    EXPECT_FALSE(fitted.adjustments.any());
}

#ifndef _WIN32
// Here a backslash is an ordinary character and NUL.jpg an ordinary name: a
// file of that very name holds a good picture, and only a check made before
// any file is opened keeps it from being read.
TEST_F(Conversion, ANetworkPathOrDeviceNameIsNeverOpenedEvenWhereAFileHasThatName) {
    // Covers a network share, the two device path prefixes, and device names with an extension,
    // without one, in small letters and below a folder.
    const std::vector<std::string> names{R"(\\127.0.0.1\share\a.jpg)", R"(\\?\C:\a.jpg)",
                                         R"(\\.\COM1)", "NUL.jpg", "con", "sub/AUX.png"};
    std::string roster = "userId,写真\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        put(names[i], jpeg(i));
        roster += std::to_string(i) + "," + names[i] + "\n";
    }
    const ConvertSummary summary = convert(put("roster.csv", roster), folder / "out.csv");
    EXPECT_EQ(summary.pictures, 0u);
    ASSERT_EQ(summary.problems.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(summary.problems[i].problem->kind, ProblemKind::NetworkPath);
        // The name is reported just as the roster gives it, not joined to the roster's folder as a
        // missing file's is.
        EXPECT_EQ(utf8(summary.problems[i].picture), names[i]);
    }
    for (const RosterRow& row : read_roster(folder / "out.csv").rows) EXPECT_EQ(row.cells.back(), "");
}
#endif

// An earlier output is left as it was, and no temporary file stays beside it.
class KeepsEarlierOutput : public Conversion {
protected:
    // Sets up 30 good rows, so a conversion can be stopped with most of its work still ahead, and
    // an output whose content no conversion would write.
    void SetUp() override {
        for (int i = 0; i < 30; ++i) {
            // Built in steps: GCC 12 warns wrongly (-Wrestrict) on a literal
            // before a temporary.
            std::string name = std::to_string(i);
            name.insert(0, 1, 'p');
            name += ".jpg";
            put(name, jpeg(static_cast<std::uint64_t>(i)));
            roster_text += std::to_string(i) + ",p" + std::to_string(i) + ".jpg\n";
        }
        roster = put("roster.csv", roster_text);
        write_file(output, "earlier");
        // Taken last, so that it lists the pictures, the roster and the earlier output; one file
        // more or less afterwards is a failure.
        before = names();
    }

    // Both checks are needed: the content shows that the output was not replaced, and the listing
    // that no temporary file was left.
    void expect_kept() {
        EXPECT_EQ(read_file(output), "earlier");
        EXPECT_EQ(names(), before);
    }

    std::string roster_text = "userId,picture\n";
    fs::path roster;
    fs::path output = folder / "import.csv";
    std::vector<std::string> before;
};

TEST_F(KeepsEarlierOutput, WhenCancelledByTheTokenOrByProgress) {
    for (bool by_token : {true, false}) {
        SCOPED_TRACE(by_token ? "token" : "progress");
        CancelToken token;
        std::size_t calls = 0;
        // Each pass stops at the third row by one means alone. With the token, progress goes on
        // returning true, so the token has to do it; otherwise the token is never set and the
        // false returned at done == 3 has to.
        const auto progress = [&](std::size_t done, std::size_t) {
            ++calls;
            if (done == 3 && by_token) token.cancel();
            return by_token || done < 3;
        };
        ConvertOptions options;
        options.threads = 2;
        EXPECT_THROW(convert_roster(roster, output, options, progress, token), Cancelled);
        // No further progress is reported after the cancel, though 27 rows remain.
        EXPECT_EQ(calls, 3u);
        // Checked in each pass, so the second one is known to start from the same folder.
        expect_kept();
    }
}

TEST_F(KeepsEarlierOutput, WhenTheRosterCannotBeUsed) {
    ConvertOptions options;
    // The roster's columns are userId and picture, so the column asked for does not exist.
    options.picture_column = "写真";
    EXPECT_THROW(convert_roster(roster, output, options), RosterError);
    // Names one column twice. It overwrites the roster under its own name, so the listing in
    // before still holds.
    put("roster.csv", "userId,userId\n");
    EXPECT_THROW(convert_roster(roster, output, ConvertOptions{}), RosterError);
    expect_kept();
}

TEST_F(Conversion, TheOutputMayNotBeTheRosterItself) {
    put("a.jpg", jpeg(1));
    const std::string text = "userId,picture\n1,a.jpg\n";
    const fs::path roster = put("sub/roster.csv", text);
    // The second path reaches the roster by way of "..", so comparing the paths as text would not
    // show that they are the same file.
    std::vector<fs::path> outputs{roster, folder / "sub" / ".." / "sub" / "roster.csv",
                                  folder / "hard-link.csv"};
    // A hard link is a second name for the same file, and no resolving of paths leads from one to
    // the other.
    fs::create_hard_link(roster, folder / "hard-link.csv");
#ifndef _WIN32
    // Symbolic links need a privilege on Windows.
    fs::create_symlink(roster, folder / "link.csv");
    outputs.push_back(folder / "link.csv");
#endif
    for (const fs::path& output : outputs) {
        SCOPED_TRACE(utf8(output));
        EXPECT_THROW(convert(roster, output), RosterError);
        // The roster must be whole after each refusal, so the refusal has to come before the
        // output is opened for writing, which could empty it.
        EXPECT_EQ(read_file(roster), text);
    }
}

TEST_F(Conversion, TheOutputIsProposedBesideTheRoster) {
    // The suffix goes between the name and its extension, and the folder stays the roster's own.
    EXPECT_EQ(default_output(folder / "名簿.csv"), folder / "名簿_import.csv");
}

}  // namespace
}  // namespace brinmoor::roster
