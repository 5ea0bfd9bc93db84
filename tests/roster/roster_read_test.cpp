// Reading rosters: the encodings Excel and editors save, the cells RFC 4180
// quotes, the rosters refused whole, and the file names never opened.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "roster/picture_source.h"
#include "roster/roster.h"
#include "roster/roster_table.h"
#include "tests/roster/cp932_bytes.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor::roster {
namespace {

using namespace std::string_literals;
using test_support::cp932_bytes;

// Cut down to the two fields these cases compare. The defaulted operator== is what lets a whole
// std::vector<Row> be checked by one EXPECT_EQ, so a field added here joins every comparison of
// rows below.
struct Row {
    std::size_t number;
    std::vector<std::string> cells;
    bool operator==(const Row&) const = default;
};

// Copies the rows in table order without filtering or sorting, so a comparison of the result also
// catches a missing row, an extra one or a changed order.
std::vector<Row> rows_of(const RosterTable& table) {
    std::vector<Row> rows;
    for (const RosterRow& r : table.rows) rows.push_back({r.number, r.cells});
    return rows;
}

// Characters where CP932 and Shift_JIS part ways (～ ① ＼ and the half-width
// katakana) and a backslash in a Windows path, which must stay a backslash.
constexpr std::string_view japanese_roster =
    "userId,name,写真\r\n"
    "1001,山田　太郎,写真\\山田.jpg\r\n"
    "1002,\"佐藤, ﾊﾅｺ\",①～＼.jpg\r\n";

// Feeds one text to parse_roster in three encodings and wants the same header and rows each time,
// with only table.encoding telling them apart. The BOM must not end up in the first header name:
// "userId" has to match exactly.
TEST(ReadRoster, UtfEightWithAndWithoutBomAndCp932ReadTheSame) {
    const std::vector<std::string> header{"userId", "name", "写真"};
    // Numbers start at 2 because the header is row 1. In row 3 the quotes around 佐藤, ﾊﾅｺ are gone
    // and the comma inside them has not split the cell, so the row still has three cells.
    const std::vector<Row> rows{{2, {"1001", "山田　太郎", "写真\\山田.jpg"}},
                                {3, {"1002", "佐藤, ﾊﾅｺ", "①～＼.jpg"}}};
    const struct {
        const char* name;
        // A std::string rather than a literal, since the second case prepends the BOM and the
        // third is converted at run time.
        std::string bytes;
        Encoding encoding;
    } cases[] = {
        {"UTF-8", std::string(japanese_roster), Encoding::Utf8},
        {"UTF-8 with a BOM", "\xEF\xBB\xBF" + std::string(japanese_roster), Encoding::Utf8WithBom},
        {"CP932", cp932_bytes(japanese_roster), Encoding::Cp932},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RosterTable table = parse_roster(c.bytes);
        EXPECT_EQ(table.header, header);
        EXPECT_EQ(rows_of(table), rows);
        EXPECT_EQ(table.encoding, c.encoding);
    }
}

// DEL is DEL in CP932 as Windows reads it; ICU's table alone gives U+001A.
TEST(ReadRoster, Cp932KeepsDelAsWindowsReadsIt) {
    // The bytes 83 65 are テ in CP932. They cannot be UTF-8, where 83 may only continue a
    // character, so this input is certain to take the CP932 path; plain ASCII around a DEL would
    // be read as UTF-8 and prove nothing.
    const RosterTable table = parse_roster("id,\x83\x65\n1,a\x7F\x83\x65\n");
    EXPECT_EQ(table.encoding, Encoding::Cp932);
    EXPECT_EQ(table.rows.at(0).cells.at(1), "a\x7Fテ");
}

TEST(ReadRoster, QuotedCellsLineEndsAndRowNumbersAsASpreadsheetShowsThem) {
    // LF, CR LF and a lone CR end rows; inside quotes they are the cell's.
    const RosterTable table = parse_roster(
        "id,note\n"
        "1,\"a, b\"\r\n"
        "2,\"say \"\"hi\"\"\"\n"
        "3,\"two\r\nlines\"\n"
        "\n"
        ",\n"
        "4,plain \"inner\" quote\r"
        "5,\"\"\n"
        "6,\"x\"tail");
    // Numbers count rows, not lines of text. The line break inside the quotes of row 4 adds none,
    // while the blank line (5) and the row of empty cells (6) are left out yet still counted, so
    // the next row is 7. In row 3 each doubled quote becomes one. Row 7 keeps its inner quotes
    // because its cell does not begin with one, and row 9 joins what follows the closing quote to
    // the cell and needs no line end.
    const std::vector<Row> rows{{2, {"1", "a, b"}},
                                {3, {"2", "say \"hi\""}},
                                {4, {"3", "two\r\nlines"}},
                                {7, {"4", "plain \"inner\" quote"}},
                                {8, {"5", ""}},
                                {9, {"6", "xtail"}}};
    EXPECT_EQ(rows_of(table), rows);
    EXPECT_EQ(column_index(table, "note"), 1);
    // Header names are matched with their case, and a name that is not there gives -1 rather than
    // an exception.
    EXPECT_EQ(column_index(table, "Note"), -1);
}

// Parsing neither pads the short row nor cuts the long one. The mismatch has to survive here so
// that it can be reported later as a problem of that one row (ProblemKind::CellCount) instead of
// refusing the whole roster.
TEST(ReadRoster, ARowMayHoldMoreOrFewerCellsThanTheHeader) {
    const RosterTable table = parse_roster("a,b,c\n1,2\n1,2,3,4\n");
    // The parentheses around the expected vector are needed: the preprocessor would otherwise take
    // the commas within its braces as separating macro arguments.
    EXPECT_EQ(rows_of(table), (std::vector<Row>{{2, {"1", "2"}}, {3, {"1", "2", "3", "4"}}}));
}

// Each input must make parse_roster throw a RosterError. Where a row is named it is the row a user
// would look for: the PNG's first CR LF ends row 1, so its 0x1A is reported on row 2, and the open
// quote is reported on the row where it begins, not at the end of the text.
TEST(ReadRoster, RostersThatCannotBeReadAreRefusedSayingWhy) {
    const struct {
        const char* name;
        // Inputs with NUL bytes are written with the s suffix. Built from a plain literal, the
        // string would stop at the first \0 and the case would test something shorter.
        std::string bytes;
        // Only a part of the message, searched for with find, so the wording around it may change
        // without touching the table.
        std::string says;
    } cases[] = {
        {"empty", "", "名簿が空です"},
        {"blank lines only", "\r\n\n", "名簿が空です"},
        {"a BOM only", "\xEF\xBB\xBF", "名簿が空です"},
        {"a repeated header name", "userId,name,userId\n1,a,1\n",
         "\"userId\" が 2 回あります（1 列目と 3 列目）"},
        {"two empty header names", ",name,\n", "（空の名前） が 2 回あります（1 列目と 3 列目）"},
        {"a NUL byte", "userId,name\n1,a\0b\n"s, "2 行目: NUL バイトがあります"},
        {"UTF-16 as Excel's Unicode text", "\xFF\xFEu\0s\0"s, "UTF-16 のファイルです。Excel で「CSV UTF-8」"},
        {"UTF-16 big-endian", "\xFE\xFF\0u\0s"s, "UTF-16 のファイルです"},
        {"UTF-16 without its mark", "\0u\0s\0e\0r\0I\0d\0\n"s, "UTF-16 のファイルです"},
        {"a PNG", "\x89PNG\r\n\x1A\n", "2 行目: 制御文字 0x1A があります"},
        {"a quote never closed", "userId,name\n1,\"a\n2,b\n", "2 行目の引用符（\"）が閉じられていません"},
        {"neither UTF-8 nor CP932", "userId,name\n1,a\n2,\x81\x20\n", "3 行目: UTF-8 でも CP932"},
        {"a BOM before what is not UTF-8", "\xEF\xBB\xBFuserId\n\x93\xfa\n", "BOM の後に UTF-8 でない"},
    };
    // In the last case the bytes 93 FA are a valid character in CP932, but the BOM has already
    // declared UTF-8, so the roster is refused and not read again as CP932. The case before it has
    // 81, which begins a two-byte character in CP932, followed by a space, which cannot end one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)parse_roster(c.bytes);
            // Reached only when nothing was thrown. ADD_FAILURE records the failure and goes on,
            // so the remaining cases still run.
            ADD_FAILURE() << "read";
        } catch (const RosterError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(ReadRoster, AFileThatCannotBeReadIsNamed) {
    const test_support::TempDir dir("roster-read");
    const std::filesystem::path missing = dir.path() / "名簿.csv";
    const std::filesystem::path empty = dir.path() / "空.csv";
    test_support::write_file(empty, "");
    // The empty file gives the same words as empty bytes do in parse_roster, and the folder is
    // told apart from a file that is missing.
    for (const auto& [file, says] : {std::pair{missing, "ファイルがありません"},
                                     std::pair{empty, "名簿が空です"},
                                     std::pair{dir.path(), "ファイルではありません"}}) {
        SCOPED_TRACE(test_support::utf8(file));
        try {
            (void)read_roster(file);
            ADD_FAILURE() << "read";
        } catch (const RosterError& e) {
            const std::string message = e.what();
            // The path stands in single quotes and in UTF-8, whatever the platform's own path
            // encoding, which is why the names here are Japanese.
            EXPECT_NE(message.find("'" + test_support::utf8(file) + "'"), std::string::npos) << message;
            EXPECT_NE(message.find(says), std::string::npos) << message;
        }
    }
}

// The judgement is made on the name's text: none of these files is created. Two leading separators
// in any mix are refused, but one alone, or two further along as in photos\\a.jpg, are not. A
// device name counts in any folder, in either case, after a drive letter and before an extension,
// as in NUL.txt.jpg, but must be the whole stem: CONSOLE and nul_1 pass. COM\xC2\xB9 is COM with a
// superscript one.
TEST(PictureNames, NetworkPathsAndDeviceNamesAreForbiddenOnEveryPlatform) {
    const struct {
        const char* name;
        bool forbidden;
    } cases[] = {
        {R"(\\server\share\a.jpg)", true},
        {"//server/share/a.jpg", true},
        {R"(\/server/share/a.jpg)", true},
        {R"(\\?\C:\photos\a.jpg)", true},
        {R"(\\?\UNC\server\share\a.jpg)", true},
        {R"(\\.\PhysicalDrive0)", true},
        {R"(\??\C:\a.jpg)", true},
        {"CON", true},
        {"con.jpg", true},
        {R"(photos\NUL.txt.jpg)", true},
        {"photos/aux", true},
        {"COM1.jpg", true},
        {"lpt9.png", true},
        {"COM\xC2\xB9.jpg", true},
        {"C:NUL", true},
        {"PRN .jpg", true},
        {"CONIN$", true},
        {R"(photos\a.jpg)", false},
        {"/home/hr/photos/a.jpg", false},
        {R"(C:\photos\a.jpg)", false},
        {R"(\photos\a.jpg)", false},
        {R"(photos\\a.jpg)", false},
        {"CONSOLE.jpg", false},
        {"COM0.jpg", false},
        {"COM10.jpg", false},
        {"nul_1.jpg", false},
        {"写真.jpg", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_forbidden_path(c.name), c.forbidden) << c.name;
}

// With both names present picture wins although 写真 stands first, so index 1 is not a matter of
// position. Finding neither default name gives nullopt, but a name that was asked for and is not
// there throws. A roster of a header alone parses without being refused as empty.
TEST(PictureNames, TheColumnIsTheOneAskedForElsePictureOr写真) {
    const RosterTable both = parse_roster("写真,picture,x\n");
    const RosterTable japanese = parse_roster("userId,写真\n");
    const RosterTable none = parse_roster("userId,name\n");
    EXPECT_EQ(picture_column(both, std::nullopt), 1u);
    EXPECT_EQ(picture_column(japanese, std::nullopt), 1u);
    EXPECT_EQ(picture_column(none, std::nullopt), std::nullopt);
    EXPECT_EQ(picture_column(both, std::string("x")), 2u);
    EXPECT_THROW((void)picture_column(none, std::string("写真")), RosterError);
}

// The header is in an unusual order so that each index must come from the name and not from the
// place.
TEST(PictureNames, TheColumnsAreResolvedOnceAndAConvertedFileIsRefused) {
    const RosterColumns columns = roster_columns(parse_roster("name,写真,userId\n"), std::nullopt);
    EXPECT_EQ(columns.picture, 1u);
    EXPECT_EQ(columns.user_id, 2u);
    EXPECT_EQ(columns.name, 0u);
    // None of the three columns is required at this stage: a header that has none of them gives
    // three empty optionals and no exception.
    const RosterColumns bare = roster_columns(parse_roster("id\n"), std::nullopt);
    EXPECT_EQ(bare.picture, std::nullopt);
    EXPECT_EQ(bare.user_id, std::nullopt);
    EXPECT_EQ(bare.name, std::nullopt);
    // A picture_base64 column marks a file the converter has already written, and converting it
    // again is refused with a message that says so.
    try {
        (void)roster_columns(parse_roster("userId,picture_base64\n"), std::nullopt);
        ADD_FAILURE() << "resolved";
    } catch (const RosterError& e) {
        EXPECT_NE(std::string(e.what()).find("変換した後のファイル"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace brinmoor::roster
