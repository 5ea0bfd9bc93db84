// The converter's words, as both fronts show them: a row's problem line in
// one table of cases, its technical detail kept off that line, the status of
// rows without a problem, and the summaries.

#include "roster/roster_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/files/utf8_path.h"

namespace brinmoor::roster {
namespace {

namespace fs = std::filesystem;

// Builds the result of a row that failed. An empty user_id drops the （userId …） part of its
// problem line, and the default empty picture drops the quoted path at the end.
RowResult failed(std::size_t number, std::string user_id, Problem problem, fs::path picture = {}) {
    RowResult row;
    row.number = number;
    row.user_id = std::move(user_id);
    row.state = RowState::Failed;
    row.problem = std::move(problem);
    row.picture = std::move(picture);
    return row;
}

// Checks three texts made from the same RowResult: the problem line, the detail line and the
// status. Each row of the table sets only what its kind of problem uses, so the expected line also
// shows which facts that kind adds.
TEST(RosterReport, AProblemLineIsItsRowItsUserIdWhatIsWrongAndTheFile) {
    const fs::path photo = utf8_path("/人事/写真/佐藤.jpg");
    // These counts are what the line puts in brackets: （2 列、見出しは 3 列）.
    Problem cells{ProblemKind::CellCount};
    cells.row_cells = 2;
    cells.header_cells = 3;
    // first_row is the number of the earlier row with the same userId, which the line gives as （2
    // 行目と同じ）.
    Problem repeated{ProblemKind::RepeatedUserId};
    repeated.first_row = 2;
    const struct {
        const char* name;
        RowResult row;
        std::string line;
        // Empty when the problem carries no detail: detail_line then gives nothing at all, not a
        // bare 詳細: label. The 52428801 bytes of the too large case are one more than 50 MB counted
        // as 50 × 1024 × 1024.
        std::string detail;
    } cases[] = {
        {"missing", failed(3, "1002", Problem{ProblemKind::Missing}, photo),
         "3 行目（userId \"1002\"）: 写真のファイルがありません: '/人事/写真/佐藤.jpg'", ""},
        {"no userId", failed(4, "", Problem{ProblemKind::NoPictureName}),
         "4 行目: 写真のファイル名がわかりません", ""},
        {"cell count, its counts", failed(5, "3", cells),
         "5 行目（userId \"3\"）: 列の数が見出しと違います（2 列、見出しは 3 列）", ""},
        {"repeated userId, the first row", failed(6, "1", repeated),
         "6 行目（userId \"1\"）: userId が前の行と重複しています（2 行目と同じ）", ""},
        {"network path, the name as given",
         failed(7, "4", Problem{ProblemKind::NetworkPath}, utf8_path(R"(\\server\share\c.jpg)")),
         "7 行目（userId \"4\"）: ネットワーク上の場所またはデバイスの名前なので開きません: "
         "'\\\\server\\share\\c.jpg'",
         ""},
        {"cut short, the decoder's detail apart",
         failed(8, "5", Problem{ProblemKind::CutShort, "the JPEG does not end with its end marker"}, photo),
         "8 行目（userId \"5\"）: 写真のデータが途中で切れています: '/人事/写真/佐藤.jpg'",
         "詳細: the JPEG does not end with its end marker"},
        {"not a picture", failed(9, "6", Problem{ProblemKind::NotAPicture, "the file is neither JPEG nor PNG"}, photo),
         "9 行目（userId \"6\"）: 写真ではありません（JPEG でも PNG でもありません）: '/人事/写真/佐藤.jpg'",
         "詳細: the file is neither JPEG nor PNG"},
        {"unreadable, the system's words apart",
         failed(10, "7", Problem{ProblemKind::Unreadable, "not a regular file"}, photo),
         "10 行目（userId \"7\"）: 写真のファイルを読めません: '/人事/写真/佐藤.jpg'", "詳細: not a regular file"},
        {"too large", failed(11, "8", Problem{ProblemKind::TooLarge, "52428801 bytes"}, photo),
         "11 行目（userId \"8\"）: 写真が大きすぎます（50 MB または画素数の上限を超えています）: "
         "'/人事/写真/佐藤.jpg'",
         "詳細: 52428801 bytes"},
        {"undecodable", failed(12, "9", Problem{ProblemKind::Undecodable}, photo),
         "12 行目（userId \"9\"）: 写真を読み取れません: '/人事/写真/佐藤.jpg'", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(problem_line(c.row), c.line);
        EXPECT_EQ(detail_line(c.row), c.detail);
        // The status is the line's words only, with neither facts nor detail.
        EXPECT_EQ(status_text(c.row), problem_text(c.row.problem->kind));
    }
}

// The same row is changed step by step, so each check builds on the fields set before it.
TEST(RosterReport, ARowWithItsPictureSaysWhatFittingWillDo) {
    RowResult row;
    // A RowResult as constructed already stands for a row whose picture is ready; no state has to
    // be set.
    EXPECT_EQ(status_text(row), "写真あり");
    row.state = RowState::Adjusted;
    // Adjusted without any adjustment set gives the bare words, with no empty brackets after them.
    EXPECT_EQ(status_text(row), "調整します");
    row.adjustments.turned = true;
    row.adjustments.shrunk = true;
    EXPECT_EQ(status_text(row), "調整します（向きを直します、容量を減らします）");
    // Set last, yet 縮小します comes out second: the order of the words is fixed by adjustment_text and
    // does not follow the order in which the flags were set.
    row.adjustments.scaled = row.adjustments.from_png = true;
    EXPECT_EQ(adjustment_text(row.adjustments), "向きを直します、縮小します、容量を減らします、PNGをJPEGにします");
    // A row that holds no problem is accepted here and gives an empty detail.
    EXPECT_EQ(detail_line(row), "");
}

TEST(RosterReport, TheSummariesCountTheRows) {
    RowResult ready, adjusted;
    adjusted.state = RowState::Adjusted;
    const RowResult problem = failed(4, "", Problem{ProblemKind::Missing});
    // ready is passed twice, hence 写真あり 2 among the 4 rows.
    EXPECT_EQ(check_summary({ready, adjusted, problem, ready}), "4 行：写真あり 2、調整します 1、問題 1");
    EXPECT_EQ(problems_title(0), "問題のある行：なし");
    EXPECT_EQ(problems_title(2), "問題のある行（2 行）");

    // The number of problem rows in the summary comes from the problems list, which is still empty
    // here, and the 2 adjusted pictures are part of the 10, not added to them.
    ConvertSummary summary;
    summary.rows_written = 12;
    summary.pictures = 10;
    summary.adjusted = 2;
    EXPECT_EQ(written_summary(utf8_path("out.csv"), summary),
              "'out.csv' に 12 行を書き出しました（写真 10 枚、うち調整 2 枚、問題 0 行）");
    // The advice about problem rows must be absent while there are none. Once problems is filled
    // below, the same call has to include it, alongside the advice about Excel.
    EXPECT_EQ(written_advice(summary).find("問題のある行"), std::string::npos);
    summary.problems = {problem, problem};
    EXPECT_NE(written_advice(summary).find("問題のある行は写真の列が空です"), std::string::npos);
    EXPECT_NE(written_advice(summary).find("Excel で開いて保存しないでください"), std::string::npos);
}

// These are words for the user. The window shows the same ones after 文字コード： in its encoding label.
TEST(RosterReport, TheEncodingIsNamedAsExcelOffersIt) {
    EXPECT_EQ(encoding_name(Encoding::Utf8), "UTF-8");
    EXPECT_EQ(encoding_name(Encoding::Utf8WithBom), "UTF-8 (BOM)");
    EXPECT_EQ(encoding_name(Encoding::Cp932), "Shift_JIS (CP932)");
}

}  // namespace
}  // namespace brinmoor::roster
