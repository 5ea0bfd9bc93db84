#pragma once
// Which terminals a review reads in a backup folder: those listed, each with
// the sites it stands under; else those of the folder's own terminals.txt;
// else every terminal folder found there. For the console and the window alike.

#include <filesystem>
#include <optional>
#include <vector>

#include "history/terminal_list.h"
#include "review/findings.h"

namespace brinmoor::review {

// Every terminal of a backup folder: each folder under `dir` that holds dated
// runs or a plain export (named by its folder), in byte order of the names,
// or `dir` itself when it is an export folder. Throws std::runtime_error
// naming the folder when it cannot be read.
[[nodiscard]] std::vector<TerminalSpec> terminals_in(const std::filesystem::path& dir);

// The terminals to review under `dir`. `listed` holds the addresses given
// (none: nothing was given, and dir/terminals.txt is read in their place when
// it is there). A listed address is reviewed in its folder under dir, named
// by the address, its folder's name and its sites; a folder listed more than
// once is one terminal with every site it was listed under, in the order
// first seen. With no address at all, every terminal folder under dir.
// Throws std::runtime_error, its message in Japanese, naming terminals.txt
// when it cannot be read or dir when its folders cannot be read.
[[nodiscard]] std::vector<TerminalSpec> review_terminals(
    const std::optional<std::vector<history::AddressEntry>>& listed,
    const std::filesystem::path& dir);

}  // namespace brinmoor::review
