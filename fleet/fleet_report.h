#pragma once
// Every word a fleet run says of its terminals, for the console and a window
// alike: each terminal's outcome, why it did not complete, what changed, the
// pictures written anew and a lock that could not be taken. Japanese only;
// the technical line of a failure is the report's own (TerminalReport::reason).

#include <string>
#include <vector>

#include "fleet/terminal_report.h"

namespace brinmoor::fleet {

// 完了, ネットワークエラー（ステータス N）, 失敗, 中止 or 開始せず.
[[nodiscard]] std::string outcome_text(const TerminalReport& report);

// Why the terminal's run did not complete, in the window's Japanese words:
// for a failure the failure box's reason; empty for a completed run.
[[nodiscard]] std::string reason_text(const TerminalReport& report);

// A dated run's changes: "+3 −1 写真 2" (persons added, removed, pictures
// changed), "初回" when there was nothing to compare with, "-" when the run
// did not complete; " 損傷修復 N" after them when N damaged earlier copies
// were written anew.
[[nodiscard]] std::string changes_text(const TerminalReport& report);

// For a dated run that found damaged earlier copies of pictures, a sentence
// per picture written anew, naming the terminal, the earlier run and the
// picture; none otherwise.
[[nodiscard]] std::vector<std::string> healed_texts(const TerminalReport& report);

// A run folder that could not be locked (`failure`, the lock's own message),
// with what that means for the run.
[[nodiscard]] std::string lock_failure_text(const std::string& failure);

// Why a dated run whose export went through still failed: its report,
// manifest, flush, mark or the removal of old runs.
[[nodiscard]] std::string unfinished_run_reason();

}  // namespace brinmoor::fleet
