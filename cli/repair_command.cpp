/*
 * Resolves the chosen terminals to their folders, has them all repaired in one call, then prints
 * each run, each terminal and a summary.
 */
#include "cli/repair_command.h"

#include <filesystem>
#include <string>
#include <vector>

#include "cli/chosen_terminals.h"
#include "cli/repair_report.h"
#include "history/repair.h"

namespace brinmoor::cli {

int repair_backups(const Options& options, std::ostream& out) {
    const std::vector<ChosenTerminal> terminals = chosen_terminals(options);
    std::vector<std::filesystem::path> folders;
    for (const ChosenTerminal& t : terminals) folders.push_back(t.folder);
    const std::vector<history::TerminalRepair> repaired = history::repair_terminals(folders);
    // Results are matched to names by index, so folders must keep the order of terminals. Nothing
    // is printed until every repair has ended.
    for (std::size_t i = 0; i < terminals.size(); ++i) {
        for (const history::RunRepair& run : repaired[i].runs) out << repaired_run_report(run);
        out << repaired_terminal_line(terminals[i].name, repaired[i]);
    }
    out << repair_summary(repaired) << "\n" << std::flush;
    return all_sound(repaired) ? 0 : 1;
}

}  // namespace brinmoor::cli
