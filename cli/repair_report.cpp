/*
 * Turns the outcome of a repair into the Japanese text shown for it, and into one verdict on the
 * whole. A terminal gets a line from `repaired_terminal_line` when something kept it alone, and a
 * run gets a block from `repaired_run_report`, built on the private helpers that word the run's
 * state and why a file was left. The summary and the verdict walk the terminals and their runs
 * independently of that text. Nothing here touches a file or keeps state between calls.
 */
#include "cli/repair_report.h"

#include <cstddef>

#include "cli/address_list.h"
#include "cli/verify_report.h"
#include "history/run_history.h"

namespace brinmoor::cli {

namespace {

using history::LeftReason;
using history::RunRepair;

std::string left_text(const history::LeftFile& file) {
    switch (file.reason) {
        case LeftReason::NoSoundCopy:
            return "同じ内容の健全なファイルがどの回にもありません";
        case LeftReason::NotPlainFile:
            return "普通のファイルではありません。たどりません";
        case LeftReason::Unreadable:
            return "読めません: " + shown(file.detail);
        case LeftReason::SourceChanged:
            return "健全なファイルが読む間に変わりました。もう一度 --repair を実行してください";
        case LeftReason::NotReplaced:
            return "置き換えられません: " + shown(file.detail);
    }
    // Reached only for a value that is none of the cases above; the brackets around it in the
    // report then stay empty.
    return {};
}

std::string run_line(const RunRepair& run) {
    const std::string label = run_label(run.folder) + ": ";
    switch (run.state) {
        case RunRepair::State::Incomplete:
            return label + "未完了（run-complete.json がありません。触れません）";
        case RunRepair::State::Unverifiable:
            return label + "検証不可（SHA256SUMS がありません）";
        case RunRepair::State::FolderIsLink:
            return label + "損傷（フォルダではなくリンクです。たどりません）";
        case RunRepair::State::ManifestUnreadable:
            return label + "損傷（SHA256SUMS を読めません: " + shown(run.fault_detail) +
                   "。触れません）";
        // Only a checked run goes on to the counts below; the other states have returned a line of
        // their own by now.
        case RunRepair::State::Checked:
            break;
    }
    // Files left are tested before files healed: with 2 healed and 1 left the run still reads as
    // damaged (修復 2、修復できない 1), and 修復しました is kept for a run with nothing left.
    if (!run.left.empty())
        return label + "損傷が残っています（修復 " + std::to_string(run.healed.size()) +
               "、修復できない " + std::to_string(run.left.size()) + "）";
    if (!run.healed.empty())
        return label + "修復しました（" + std::to_string(run.healed.size()) + " ファイル）";
    return label + "正常（" + std::to_string(run.files) + " ファイル）";
}

}  // namespace

std::string repaired_run_report(const RunRepair& run) {
    std::string text = run_line(run) + "\n";
    for (const history::HealedFile& file : run.healed)
        text += "    修復: " + shown(file.path) + "（" + shown(file.source_run) +
                (file.linked ? " のファイルへのハードリンク）\n" : " のファイルのコピー）\n");
    // Remembers whether one file or several lack a sound copy, so the remedy is printed once,
    // below the last file.
    bool without_copy = false;
    for (const history::LeftFile& file : run.left) {
        text += "    修復できません: " + shown(file.path) + "（" + left_text(file) + "）\n";
        without_copy = without_copy || file.reason == LeftReason::NoSoundCopy;
    }
    // The terminal still has the bytes: the next run writes them anew, and
    // a repair after it finds them there.
    if (without_copy)
        text +=
            "    対処: brinmoor-export --dated --fresh で端末から写真を新しく保存してから、"
            "もう一度 --repair を実行します\n";
    return text;
}

std::string repaired_terminal_line(const std::string& name,
                                   const history::TerminalRepair& terminal) {
    if (!terminal.found) return name + ": フォルダがありません\n";
    if (terminal.unreadable)
        return name + ": フォルダを読めません（" + shown(*terminal.unreadable) + "）。触れません\n";
    // Where `run_start_label` gives nothing for the running run, its raw value is put through
    // `shown` instead.
    if (terminal.running)
        return name + ": 実行中の書き出しがあります（" +
               history::run_start_label(*terminal.running).value_or(shown(*terminal.running)) +
               " から）。この端末には触れません\n";
    return {};
}

std::string repair_summary(const std::vector<history::TerminalRepair>& terminals) {
    std::size_t healed = 0, left = 0, checked = 0, alone = 0;
    for (const history::TerminalRepair& terminal : terminals) {
        // A terminal both running and unreadable counts once. One running terminal beside another
        // with two checked runs that healed 1 and 2 files gives 修復 3, 確認 2 回 and 触れなかった端末 1 台.
        if (terminal.running || terminal.unreadable) ++alone;
        for (const RunRepair& run : terminal.runs) {
            healed += run.healed.size();
            left += run.left.size();
            if (run.state == RunRepair::State::Checked) ++checked;
        }
    }
    return "修復 " + std::to_string(healed) + " ファイル、修復できない " + std::to_string(left) +
           " ファイル、確認 " + std::to_string(checked) + " 回" +
           (alone > 0 ? "、触れなかった端末 " + std::to_string(alone) + " 台" : "");
}

// An empty list gives true, and a terminal without runs passes too unless it is running or
// unreadable.
bool all_sound(const std::vector<history::TerminalRepair>& terminals) {
    for (const history::TerminalRepair& terminal : terminals) {
        if (terminal.running || terminal.unreadable) return false;
        for (const RunRepair& run : terminal.runs)
            if (!run.sound()) return false;
    }
    return true;
}

}  // namespace brinmoor::cli
