/*
 * Checks the chosen terminals' backups, prints a report and then, if a limit is given, judges the
 * age of each newest complete run. `terminals`, `folders` and `verification.terminals` run in
 * parallel, one index standing for one terminal in all three, so none may be reordered on its own.
 * Damage and age are gathered in separate flags that meet only in the exit status.
 */
#include "cli/verify_command.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/address_list.h"
#include "cli/chosen_terminals.h"
#include "cli/verify_display.h"
#include "cli/verify_report.h"
#include "core/files/utf8_path.h"
#include "history/verify.h"

namespace brinmoor::cli {

namespace fs = std::filesystem;

int verify_backups(const Options& options, std::ostream& out, std::ostream& err, bool live,
                   std::size_t columns, std::time_t now) {
    const std::vector<ChosenTerminal> terminals = chosen_terminals(options);
    std::vector<fs::path> folders;
    for (const ChosenTerminal& t : terminals) folders.push_back(t.folder);
    history::Verification verification;
    {
        // The callbacks from `events()` point back to the display, so it must outlive the
        // verification. The block then ends it, wiping the live line before the report is printed.
        VerifyDisplay display(err, live, columns);
        verification = history::verify_terminals(folders, display.events());
    }

    bool damaged = false;
    for (std::size_t i = 0; i < terminals.size(); ++i) {
        const history::TerminalVerification& terminal = verification.terminals[i];
        for (const history::RunVerification& run : terminal.runs) {
            out << run_report(run);
            damaged = damaged || run.damaged();
        }
        out << newest_line(terminals[i].name, terminal, now) << "\n";
        damaged = damaged || terminal.unreadable;
    }
    // Flushed before the age check, so the report comes ahead of the complaints when both streams
    // share a console.
    out << verify_summary(verification) << "\n" << std::flush;

    bool stale = false;
    if (options.max_age_hours) {
        const unsigned hours = *options.max_age_hours;
        const std::string limit = "（--max-age " + std::to_string(hours) + "）";
        // No terminal at all counts as stale; the loop below would have nothing to complain of.
        if (terminals.empty()) {
            err << "brinmoor-export: " << shown(utf8_text(options.dir))
                << ": 端末のフォルダがありません" << limit << "\n";
            stale = true;
        }
        for (std::size_t i = 0; i < terminals.size(); ++i) {
            const std::optional<double> age = newest_age_hours(verification.terminals[i], now);
            if (!verification.terminals[i].newest_complete) {
                err << "brinmoor-export: " << terminals[i].name << ": 完了した書き出しがありません"
                    << limit << "\n";
                stale = true;
            } else if (!age) {
                // An unknown start cannot be shown to lie within the limit, so it counts as stale.
                err << "brinmoor-export: " << terminals[i].name
                    << ": 最新の完了した書き出しの開始時刻がわかりません" << limit << "\n";
                stale = true;
            } else if (*age > hours) {
                // The limit itself still passes: with 24 hours an age of 24.0 is accepted and
                // 24.04 is stale, though it prints as 24.0.
                char text[64];
                std::snprintf(text, sizeof text, "%.1f", *age);
                err << "brinmoor-export: " << terminals[i].name << ": 最新の完了した書き出しは "
                    << text << " 時間前です" << limit << "\n";
                stale = true;
            }
        }
        err << std::flush;
    }
    return damaged || stale ? 1 : 0;
}

}  // namespace brinmoor::cli
