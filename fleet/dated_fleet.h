#pragma once
// What a --dated run of the fleet leaves beside the terminals' own runs: each
// incomplete run's reason in its folder, then DIR/index.html.

#include <ctime>
#include <filesystem>
#include <vector>

#include "fleet/fleet_export.h"
#include "fleet/run_folders.h"

namespace brinmoor::fleet {

// Records why each terminal's run that did not complete ended (the Japanese
// reason, with the failure's technical line) and releases each run's lock,
// then writes dir/index.html
// from every terminal folder under dir as of `now`, with the sites the run's
// list puts its terminals under. The page is written even
// when a reason could not be; throws std::runtime_error naming the first file
// that could not be written.
void finish_dated_fleet(const std::vector<Terminal>& terminals,
                        const std::vector<TerminalReport>& reports,
                        const std::filesystem::path& dir, std::time_t now);

}  // namespace brinmoor::fleet
