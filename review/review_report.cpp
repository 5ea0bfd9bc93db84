#include "review/review_report.h"

#include "review/name_fold.h"

namespace brinmoor::review {

std::string kind_text(FindingKind kind) {
    switch (kind) {
        case FindingKind::NotOnRoster:
            return "名簿にない";
        case FindingKind::Missing:
            return "未登録";
        case FindingKind::NameDiffers:
            return "名前が違う";
        case FindingKind::LeadingZero:
            return "先頭の0";
        case FindingKind::UserIdNotation:
            return "userId の表記";
        case FindingKind::Repeated:
            return "重複登録";
        case FindingKind::StaleBackup:
            return "古いバックアップ";
        case FindingKind::NoBackup:
            return "記録なし";
        case FindingKind::Damaged:
            return "バックアップ損傷";
    }
    return "";
}

std::string roster_user_id_note(const Finding& finding) {
    std::string note = "（名簿では " + finding.detail;
    if (finding.kind == FindingKind::UserIdNotation && exponent_form(plain_user_id(finding.detail)))
        note += "：指数の形で桁が失われています";
    return note + "）";
}

std::string user_id_cell(const Finding& finding) {
    if (finding.kind != FindingKind::UserIdNotation) return finding.user_id;
    return finding.user_id + roster_user_id_note(finding);
}

}  // namespace brinmoor::review
