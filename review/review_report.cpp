#include "review/review_report.h"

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

}  // namespace brinmoor::review
