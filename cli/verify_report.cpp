/*
 * Turns the findings of a verification into console text, from the label of one run up to totals
 * over every terminal. run_report extends run_line, which puts run_label before a verdict and
 * takes the words for a fault from fault_text; newest_line gets its age from newest_age_hours.
 * Nothing is printed or kept here: each function returns a result computed from its arguments.
 */
#include "cli/verify_report.h"

#include <cstdio>

#include "cli/address_list.h"
#include "core/files/utf8_path.h"
#include "history/run_history.h"

namespace brinmoor::cli {

namespace {

using history::RunFault;
using history::RunVerification;

// Gives an empty text for None, which run_line rules out before calling; without a default label,
// compilers can warn about an unhandled new fault.
std::string fault_text(const RunVerification& run) {
    switch (run.fault) {
        case RunFault::FolderIsLink:
            return "フォルダではなくリンクです。たどりません";
        case RunFault::ManifestIsLink:
            return "SHA256SUMS が普通のファイルではありません。たどりません";
        case RunFault::ManifestUnreadable:
            return "SHA256SUMS を読めません: " + shown(run.fault_detail);
        case RunFault::None:
            break;
    }
    return {};
}

}  // namespace

std::string run_label(const std::filesystem::path& run) {
    return shown(utf8_text(run.parent_path().filename()) + "/" + utf8_text(run.filename()));
}

// The first matching state decides the verdict, so a run with a fault reports only that, even if
// its file lists hold entries. The counts at the end are reached only when damaged() holds and no
// earlier state applied.
std::string run_line(const RunVerification& run) {
    const std::string label = run_label(run.folder) + ": ";
    if (run.fault != RunFault::None) return label + "損傷（" + fault_text(run) + "）";
    if (run.in_progress) {
        const std::string name = utf8_text(run.folder.filename());
        return label + "実行中（" + history::run_start_label(name).value_or(shown(name)) +
               " から。読みません）";
    }
    if (run.unverifiable) return label + "検証不可（SHA256SUMS がありません）";
    if (!run.damaged()) return label + "正常（" + std::to_string(run.files) + " ファイル）";
    std::string counts;
    // Zero counts are left out and the separator goes in only after an earlier entry: two missing
    // files and one unreadable give "欠落 2、読めない 1".
    const auto count = [&](const char* what, std::size_t n) {
        if (n == 0) return;
        if (!counts.empty()) counts += "、";
        counts += what;
        counts += ' ';
        counts += std::to_string(n);
    };
    count("欠落", run.missing.size());
    count("変更", run.changed.size());
    count("マニフェスト外", run.unlisted.size());
    count("読めない", run.unreadable.size());
    return label + "損傷（" + counts + "）";
}

std::string run_report(const RunVerification& run) {
    std::string text = run_line(run) + "\n";
    const auto files = [&](const char* what, const std::vector<std::string>& paths) {
        for (const std::string& path : paths)
            text += "    " + std::string(what) + ": " + shown(path) + "\n";
    };
    files("欠落", run.missing);
    files("変更", run.changed);
    files("マニフェスト外", run.unlisted);
    // An entry without a reason is a path that is not an ordinary file.
    for (const history::UnreadFile& file : run.unreadable)
        text += "    読めない: " + shown(file.path) + "（" +
                (file.reason ? shown(*file.reason) : "普通のファイルではありません。たどりません") +
                "）\n";
    // What heals it: --repair from a sound copy in another run; without one,
    // a run that writes the damaged picture anew from the terminal first.
    if (!run.missing.empty() || !run.changed.empty())
        text += "    対処: brinmoor-export --repair で、ほかの回にある同じ内容の健全なファイルから"
                "直します。どの回にもなければ、先に --dated --fresh で端末から新しく保存します\n";
    return text;
}

std::optional<double> newest_age_hours(const history::TerminalVerification& terminal,
                                       std::time_t now) {
    if (!terminal.newest_complete) return std::nullopt;
    return history::run_age_hours(*terminal.newest_complete, now);
}

std::string newest_line(const std::string& name, const history::TerminalVerification& terminal,
                        std::time_t now) {
    if (terminal.unreadable)
        return name + ": フォルダを読めません（" + shown(*terminal.unreadable) + "）";
    if (!terminal.newest_complete)
        return name + ": 完了した書き出しがありません" +
               (terminal.found ? "" : "（フォルダがありません）");
    const std::string& run = *terminal.newest_complete;
    std::string text = name + ": 最新の完了 " + history::run_start_label(run).value_or(run);
    if (const std::optional<double> hours = newest_age_hours(terminal, now)) {
        char age[48];
        // A start later than now, as after the clock was set back, gives negative hours and is put
        // in words instead of a number.
        if (*hours < 0)
            std::snprintf(age, sizeof age, "（今より後の時刻）");
        else
            std::snprintf(age, sizeof age, "（%.1f 時間前）", *hours);
        text += age;
    }
    return text;
}

std::string grouped(std::uint64_t count) {
    std::string digits = std::to_string(count);
    // Works from the right so that positions still to come stay valid: 1234567 becomes 1234,567 at
    // 4, then 1,234,567 at 1. Stopping at 3 keeps 123 free of a leading comma.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
    return digits;
}

std::string verify_summary(const history::Verification& verification) {
    std::size_t intact = 0, damaged = 0, unverifiable = 0, running = 0;
    for (const history::TerminalVerification& terminal : verification.terminals)
        for (const RunVerification& run : terminal.runs) {
            if (run.in_progress)
                ++running;
            else if (run.damaged())
                ++damaged;
            else if (run.unverifiable)
                ++unverifiable;
            else
                ++intact;
        }
    // The leading total covers intact and damaged runs only: three intact, one damaged and one
    // unverifiable read as 4 checked and 1 unverifiable.
    return "検証 " + std::to_string(intact + damaged) + " 回（正常 " + std::to_string(intact) +
           "、損傷 " + std::to_string(damaged) + "）、検証不可 " + std::to_string(unverifiable) +
           " 回、" + (running > 0 ? "実行中 " + std::to_string(running) + " 回、" : "") +
           "読み取り " + grouped(verification.bytes_read) + " バイト";
}

}  // namespace brinmoor::cli
