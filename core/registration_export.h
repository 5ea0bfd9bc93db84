#pragma once
// One export of a terminal's registrations into a working directory: the list
// request, out.csv, then each person's detail and first face picture in faces/.

#include <filesystem>
#include <string>

#include "registry_api.h"

namespace brinmoor {

struct ExportResult {
    enum class Outcome { Completed, OtherStatus };
    Outcome outcome = Outcome::Completed;
    long status = 200;  // the list reply's status
};

// Runs the export for address with the given calls, writing out.csv and
// faces/<userId>_<name>.jpg under workdir (faces/ must exist; it is never
// created). Returns Completed, or OtherStatus for a list status other than 200
// (nothing written). Throws on any failure with a message naming the request,
// the person (index and personId) and the member concerned; whatever was written
// before the failure stays.
ExportResult export_registrations(const std::string& address, const RegistryCalls& calls,
                                  const std::filesystem::path& workdir);

}  // namespace brinmoor
