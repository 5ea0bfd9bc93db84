#pragma once
// A fleet backup as one piece of work, for the console and a window alike: a
// request in, the terminals' results out, progress through FleetEvents and a
// cancel through the token.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/export/cancellation.h"
#include "core/export/registry_api.h"
#include "fleet/fleet_export.h"
#include "fleet/terminal_report.h"
#include "history/terminal_list.h"

namespace brinmoor::fleet {

struct FleetRequest {
    // As listed; an address under several sites (or listed twice) is one terminal.
    std::vector<history::AddressEntry> terminals = {};
    std::filesystem::path dir = {};
    // A new run folder per terminal under its folder, named for the run's start.
    bool dated = false;
    // With dated: the complete runs each terminal keeps.
    std::optional<unsigned> keep = std::nullopt;
    // With dated: every earlier picture read back before it is linked.
    bool fresh = false;
    // Exports running at once.
    unsigned jobs = 4;
};

struct FleetResult {
    // One per terminal, in the order first listed.
    std::vector<TerminalReport> terminals = {};
    // A dated run's end that could not be written: the first incomplete run's
    // reason or DIR/index.html that failed (the other ends were still written).
    std::optional<std::string> finish_failure = std::nullopt;
};

// Makes the terminals' folders (and for a dated run their run folders, locked)
// and tells events.prepared of them, exports every terminal as export_fleet
// does, and for a dated run then records why each incomplete run ended,
// releases the locks and writes DIR/index.html. A cancel stops the exports as
// export_fleet says; a dated run's end is written all the same. A run folder
// that could not be locked is each report's lock_failure, a terminal whose
// earlier run is still in progress is AlreadyRunning. Throws FleetRefused
// before anything is sent or made (see prepare_folders).
[[nodiscard]] FleetResult run_fleet(const FleetRequest& request, const RegistryCalls& calls,
                                    const FleetEvents& events, const CancelToken& cancel,
                                    const WorkerWrapper& around_worker = {});

}  // namespace brinmoor::fleet
