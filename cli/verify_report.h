#pragma once
// What --verify prints of its findings, and the exit status they give.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "history/verify.h"

namespace brinmoor::cli {

// "<terminal folder>/<run folder>" of a run's folder, as shown on the console.
std::string run_label(const std::filesystem::path& run);

// The run's result on one line: "LABEL: 正常（N ファイル）", "LABEL: 損傷（欠落 1、
// 変更 1、マニフェスト外 1、読めない 1）" or with what stopped its check,
// "LABEL: 検証不可（SHA256SUMS がありません）"; a run in progress, not read,
// "LABEL: 実行中（2026-12-16 03:00:00 から。読みません）".
std::string run_line(const history::RunVerification& run);

// The run's line, then for a damaged run each file on a line of its own,
// indented: "    欠落: faces/1001_山田.jpg", and for missing or changed files
// the remedy, "    対処: brinmoor-export --repair ...". Every line ends in "\n".
std::string run_report(const history::RunVerification& run);

// Hours since the start of the terminal's newest complete run; none without one.
std::optional<double> newest_age_hours(const history::TerminalVerification& terminal,
                                       std::time_t now);

// "NAME: 最新の完了 2026-12-17 03:00:00（5.2 時間前）", or "NAME: 完了した書き出しが
// ありません" (with "（フォルダがありません）" when its folder is missing), or
// "NAME: フォルダを読めません（reason）".
std::string newest_line(const std::string& name, const history::TerminalVerification& terminal,
                        std::time_t now);

// "検証 N 回（正常 N、損傷 N）、検証不可 N 回、読み取り N バイト", with
// "実行中 N 回、" before the bytes when runs were in progress.
std::string verify_summary(const history::Verification& verification);

// A count with a comma between each three digits: 1,234,567.
std::string grouped(std::uint64_t count);

}  // namespace brinmoor::cli
