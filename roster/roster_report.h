#pragma once
// Every word the converter says of a roster and its conversion, for the
// window and the console alike: a row's status, its problem line, the
// summaries and the roster's encoding. Japanese only; the technical detail of
// a problem (the decoder's or the system's words) is a line of its own.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/picture_fit.h"
#include "roster/roster_convert.h"
#include "roster/roster_problem.h"
#include "roster/roster_table.h"

namespace brinmoor::roster {

// Why a picture is to be adjusted, its reasons joined by 「、」: 向きを直します,
// 縮小します, 容量を減らします, PNGをJPEGにします. Empty when nothing changes.
[[nodiscard]] std::string adjustment_text(const picture::Adjustments& adjustments);

// What is wrong, in a few words: 写真のファイルがありません.
[[nodiscard]] std::string problem_text(ProblemKind kind);

// The row's status as the window's table shows it: 写真あり,
// 調整します（reasons）, or its problem's words.
[[nodiscard]] std::string status_text(const RowResult& row);

// A problem row on one line, on both fronts:
// 3 行目（userId "1002"）: 写真のファイルがありません: '/path/1002.jpg'
// with what the problem's facts add (（2 行目と同じ）) and the picture's file
// when one was named.
[[nodiscard]] std::string problem_line(const RowResult& row);

// The row's technical detail under a label, 詳細: the JPEG ..., or empty
// when it has none.
[[nodiscard]] std::string detail_line(const RowResult& row);

// The check's counts: 3 行：写真あり 1、調整します 0、問題 2
[[nodiscard]] std::string check_summary(const std::vector<RowResult>& rows);

// The heading of the problem list: 問題のある行：なし, 問題のある行（2 行）
[[nodiscard]] std::string problems_title(std::size_t count);

// A written conversion: 'out.csv' に 12 行を書き出しました（写真 10 枚、うち調整 2 枚、問題 2 行）
[[nodiscard]] std::string written_summary(const std::filesystem::path& output,
                                          const ConvertSummary& summary);

// What to keep in mind about a written file: that its problem rows have no
// picture (when there are some), and never to save it from Excel.
[[nodiscard]] std::string written_advice(const ConvertSummary& summary);

// The roster's encoding: UTF-8, UTF-8 (BOM), Shift_JIS (CP932).
[[nodiscard]] std::string encoding_name(Encoding encoding);

}  // namespace brinmoor::roster
