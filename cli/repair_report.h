#pragma once
// What --repair prints of what it healed and what it left.

#include <string>
#include <vector>

#include "history/repair.h"

namespace brinmoor::cli {

// The run's line, then each file healed or left on a line of its own,
// indented: "    修復: faces/1001_山田.jpg（2026-12-18_030000 のファイルへの
// ハードリンク）", "    修復できません: faces/1002_佐藤.jpg（同じ内容の健全な
// ファイルがどの回にもありません）", and below a file without a sound copy
// the remedy, "    対処: ... --dated --fresh ...". The run's line is
// "LABEL: 正常（N ファイル）", "LABEL: 修復しました（N ファイル）", "LABEL: 損傷が
// 残っています（修復 N、修復できない N）", or what kept it from being
// checked ("LABEL: 未完了（...。触れません）", "LABEL: 損傷（SHA256SUMS を
// 読めません: ...。触れません）"). Every line ends in "\n".
std::string repaired_run_report(const history::RunRepair& run);

// What kept a terminal wholly alone, on one line ending in "\n": "NAME: 実行中の
// 書き出しがあります（2026-12-16 03:00:00 から）。この端末には触れません",
// "NAME: フォルダを読めません（reason）。触れません", "NAME: フォルダがありません";
// empty for a terminal whose runs were checked.
std::string repaired_terminal_line(const std::string& name,
                                   const history::TerminalRepair& terminal);

// "修復 N ファイル、修復できない N ファイル、確認 N 回", with "、触れなかった端末 N 台"
// when terminals were left alone.
std::string repair_summary(const std::vector<history::TerminalRepair>& terminals);

// Whether every run is sound after the repair and no terminal was left alone
// for a run in progress or a folder that could not be listed.
bool all_sound(const std::vector<history::TerminalRepair>& terminals);

}  // namespace brinmoor::cli
