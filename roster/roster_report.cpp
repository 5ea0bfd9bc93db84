/*
 * Builds the wording from row results and conversion counts by joining strings, with no state kept
 * between calls. A row's words come in layers: adjustment_text and problem_text give the reasons,
 * status_text picks between them by the row's state, and problem_line puts the row number, userId,
 * facts and picture path around that status. A problem's technical detail stays out of these
 * layers and comes only from detail_line.
 */
#include "roster/roster_report.h"

#include "core/files/quoted_path.h"

namespace brinmoor::roster {

std::string adjustment_text(const picture::Adjustments& adjustments) {
    std::string text;
    // The separator goes in only once something precedes it, so turned and scaled together give
    // 向きを直します、縮小します with no stray mark at either end. The order of the calls below is the order of
    // the reasons.
    const auto add = [&](bool applies, const char* reason) {
        if (!applies) return;
        if (!text.empty()) text += "、";
        text += reason;
    };
    add(adjustments.turned, "向きを直します");
    add(adjustments.scaled, "縮小します");
    add(adjustments.shrunk, "容量を減らします");
    add(adjustments.from_png, "PNGをJPEGにします");
    return text;
}

std::string problem_text(ProblemKind kind) {
    switch (kind) {
        case ProblemKind::CellCount: return "列の数が見出しと違います";
        case ProblemKind::RepeatedUserId: return "userId が前の行と重複しています";
        case ProblemKind::NoPictureName: return "写真のファイル名がわかりません";
        case ProblemKind::NetworkPath:
            return "ネットワーク上の場所またはデバイスの名前なので開きません";
        case ProblemKind::Missing: return "写真のファイルがありません";
        case ProblemKind::Unreadable: return "写真のファイルを読めません";
        case ProblemKind::NotAPicture: return "写真ではありません（JPEG でも PNG でもありません）";
        case ProblemKind::CutShort: return "写真のデータが途中で切れています";
        case ProblemKind::TooLarge: return "写真が大きすぎます（50 MB または画素数の上限を超えています）";
        case ProblemKind::Undecodable: return "写真を読み取れません";
    }
    return "不明な問題";
}

std::string status_text(const RowResult& row) {
    switch (row.state) {
        case RowState::Ready:
            return "写真あり";
        case RowState::Adjusted: {
            const std::string reasons = adjustment_text(row.adjustments);
            // With no flag set the brackets are dropped rather than left empty.
            return reasons.empty() ? "調整します" : "調整します（" + reasons + "）";
        }
        case RowState::Failed:
            break;
    }
    // A failed row whose problem was not filled in still gets general words, so the empty optional
    // is not read.
    return row.problem ? problem_text(row.problem->kind) : "問題があります";
}

std::string problem_line(const RowResult& row) {
    std::string line = std::to_string(row.number) + " 行目";
    if (!row.user_id.empty()) line += "（userId \"" + row.user_id + "\"）";
    line += ": " + status_text(row);
    // The counts in Problem default to 0 and are read only for the kind they belong to. Row 5
    // repeating the userId 1002 of row 2 gives: 5 行目（userId "1002"）: userId が前の行と重複しています（2 行目と同じ）.
    if (row.problem && row.problem->kind == ProblemKind::CellCount)
        line += "（" + std::to_string(row.problem->row_cells) + " 列、見出しは " +
                std::to_string(row.problem->header_cells) + " 列）";
    if (row.problem && row.problem->kind == ProblemKind::RepeatedUserId)
        line += "（" + std::to_string(row.problem->first_row) + " 行目と同じ）";
    if (!row.picture.empty()) line += ": " + quoted_path(row.picture);
    return line;
}

std::string detail_line(const RowResult& row) {
    if (!row.problem || row.problem->detail.empty()) return {};
    return "詳細: " + row.problem->detail;
}

std::string check_summary(const std::vector<RowResult>& rows) {
    std::size_t ready = 0, adjusted = 0, failed = 0;
    // Each row adds to one counter by its state, so the three add up to the total: states Ready,
    // Failed, Failed give 3 行：写真あり 1、調整します 0、問題 2.
    for (const RowResult& row : rows) {
        switch (row.state) {
            case RowState::Ready: ++ready; break;
            case RowState::Adjusted: ++adjusted; break;
            case RowState::Failed: ++failed; break;
        }
    }
    return std::to_string(rows.size()) + " 行：写真あり " + std::to_string(ready) + "、調整します " +
           std::to_string(adjusted) + "、問題 " + std::to_string(failed);
}

std::string problems_title(std::size_t count) {
    return count == 0 ? std::string("問題のある行：なし")
                      : "問題のある行（" + std::to_string(count) + " 行）";
}

std::string written_summary(const std::filesystem::path& output, const ConvertSummary& summary) {
    return quoted_path(output) + " に " + std::to_string(summary.rows_written) +
           " 行を書き出しました（写真 " + std::to_string(summary.pictures) + " 枚、うち調整 " +
           std::to_string(summary.adjusted) + " 枚、問題 " +
           std::to_string(summary.problems.size()) + " 行）";
}

std::string written_advice(const ConvertSummary& summary) {
    std::string advice;
    // The line break belongs to this optional sentence, so the advice is one or two lines and does
    // not end in a break.
    if (!summary.problems.empty()) advice += "問題のある行は写真の列が空です。\n";
    return advice + "このファイルを Excel で開いて保存しないでください。長いセルが切り詰められます。";
}

std::string encoding_name(Encoding encoding) {
    switch (encoding) {
        case Encoding::Utf8: return "UTF-8";
        case Encoding::Utf8WithBom: return "UTF-8 (BOM)";
        case Encoding::Cp932: return "Shift_JIS (CP932)";
    }
    return "UTF-8";
}

}  // namespace brinmoor::roster
