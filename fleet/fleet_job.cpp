/*
 * Runs a whole fleet backup in a fixed order: folders, the prepared event, the exports and, for a
 * dated run, its closing steps. The same terminals list goes through all of them, so indexes in
 * events and reports mean the same terminal throughout.
 */
#include "fleet/fleet_job.h"

#include <ctime>
#include <exception>

#include "core/text/local_time.h"
#include "fleet/dated_fleet.h"
#include "fleet/run_folders.h"
#include "history/folder_name.h"

namespace brinmoor::fleet {

FleetResult run_fleet(const FleetRequest& request, const RegistryCalls& calls,
                      const FleetEvents& events, const CancelToken& cancel,
                      const WorkerWrapper& around_worker) {
    std::optional<std::string> dated;
    // Taken once, so all terminals' run folders carry the same name however long the exports last.
    if (request.dated) dated = history::dated_folder_name(local_time(std::time(nullptr)));
    const std::vector<Terminal> terminals =
        prepare_folders(request.terminals, request.dir, dated, request.keep, request.fresh);
    if (events.prepared) events.prepared(terminals);

    FleetResult result;
    result.terminals = export_fleet(terminals, calls, request.jobs, cancel, events, around_worker);
    if (request.dated) {
        try {
            // The time is read anew, as the exports may have taken long since the folder was
            // named.
            finish_dated_fleet(terminals, result.terminals, request.dir, std::time(nullptr));
        } catch (const std::exception& e) {
            // Kept as text instead of thrown on, so the caller still gets the terminals' reports.
            result.finish_failure = e.what();
        }
    }
    return result;
}

}  // namespace brinmoor::fleet
