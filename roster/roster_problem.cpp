#include "roster/roster_problem.h"

namespace brinmoor::roster {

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

ProblemKind problem_of(picture::Fault fault) {
    switch (fault) {
        case picture::Fault::NotAPicture: return ProblemKind::NotAPicture;
        case picture::Fault::CutShort: return ProblemKind::CutShort;
        case picture::Fault::TooLarge: return ProblemKind::TooLarge;
        case picture::Fault::Undecodable: return ProblemKind::Undecodable;
    }
    return ProblemKind::Undecodable;
}

}  // namespace brinmoor::roster
