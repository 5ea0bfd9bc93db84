#pragma once
// What the window tells the user after a failed export, in Japanese: what
// failed, in words of the user's own world, and what was written all the same.

#include <string>

#include "core/export/registration_export.h"

namespace brinmoor {

// The failure box's text (UTF-8), its lines separated by "\n": the address with
// "の登録情報を書き出せませんでした。", the reason by the kind of failure, and,
// when out.csv was written, how much of the export stays.
std::string failure_box_text(const std::string& address, const ExportFailure& failure);

// The failure box's reason alone, its second line: what failed in the user's
// words ("端末に接続できませんでした。…"), for the console and the backup's pages.
std::string failure_reason(const std::string& address, const ExportFailure& failure);

}  // namespace brinmoor
