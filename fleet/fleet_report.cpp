/*
 * Turns a TerminalReport into the Japanese wording shown for it. The outcome picks the result and
 * its reason, while the optional changes decide what is said of a dated run's differences and
 * repaired pictures. The functions only read their arguments and return new text, so they share no
 * state and can be called in any order.
 */
#include "fleet/fleet_report.h"

#include "core/text/shown_text.h"

namespace brinmoor::fleet {

namespace {

using Outcome = TerminalReport::Outcome;

}  // namespace

std::string outcome_text(const TerminalReport& report) {
    switch (report.outcome) {
        case Outcome::Completed:
            return "完了";
        case Outcome::OtherStatus:
            return "ネットワークエラー（ステータス " + std::to_string(report.status) + "）";
        case Outcome::Failed:
            return "失敗";
        case Outcome::Cancelled:
            return "中止";
        case Outcome::AlreadyRunning:
            return "開始せず";
    }
    // With no default case above, a compiler that checks enum switches can point out an outcome
    // added later.
    return {};
}

std::string reason_text(const TerminalReport& report) {
    switch (report.outcome) {
        case Outcome::Completed:
            // Leaves the switch for the empty string at the end.
            break;
        case Outcome::OtherStatus:
            return "ネットワークエラーが発生しました（ステータス " + std::to_string(report.status) +
                   "）。";
        case Outcome::Failed:
            return report.explanation;
        case Outcome::Cancelled:
            return "書き出しを中止しました。";
        case Outcome::AlreadyRunning:
            return "始めませんでした。この端末の別のバックアップが " + report.running_since +
                   " から実行中です";
    }
    return {};
}

std::string changes_text(const TerminalReport& report) {
    if (!report.changes) return "-";
    const history::ChangeCounts& c = *report.changes;
    // Comes before the counts, which say nothing useful without an earlier run.
    if (c.first) return "初回";
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) on "+" + a
    // temporary string when optimising.
    std::string text(1, '+');
    text += std::to_string(c.persons_added);
    text += " \u2212";
    text += std::to_string(c.persons_removed);
    text += " 写真 ";
    text += std::to_string(c.pictures);
    // Left out at zero. With 3 added, 1 removed, 2 pictures and 1 healed name the text is "+3 −1
    // 写真 2 損傷修復 1".
    if (!c.healed.empty()) {
        text += " 損傷修復 ";
        text += std::to_string(c.healed.size());
    }
    return text;
}

std::vector<std::string> healed_texts(const TerminalReport& report) {
    std::vector<std::string> texts;
    // The loop below reads through the optional, so it must hold a value by then.
    if (!report.changes) return texts;
    for (const std::string& name : report.changes->healed)
        texts.push_back(shown(report.address) + ": 前回（" + shown(report.changes->earlier_run) +
                        "）の写真 faces/" + shown(name) +
                        " は記録と違っていた（損傷）ため、リンクせず端末から新しく保存しました");
    return texts;
}

std::string lock_failure_text(const std::string& failure) {
    return shown(failure) + "（実行は続けますが、ほかの実行からは実行中と見えません）";
}

std::string unfinished_run_reason() {
    return "書き出した回を書き込み終えられないか、古い回を削除できませんでした。"
           "書き出し先のディスクの空きと権限を確認してください。";
}

}  // namespace brinmoor::fleet
