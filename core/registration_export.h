#pragma once
// One export of a terminal's registrations into a working directory: the list
// request, out.csv, then each person's detail and first face picture in faces/.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "registry_api.h"

namespace brinmoor {

// A failed export. When it wraps the failure of a detail request or of a picture
// file, that failure's message follows the person's context and the failure is
// attached as nested exception.
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ExportResult {
    enum class Outcome { Completed, OtherStatus };
    Outcome outcome = Outcome::Completed;
    long status = 200;  // the list reply's status
};

// Runs the export for address with the given calls, writing out.csv and
// faces/<userId>_<name>.jpg under workdir (faces/ must exist; it is never
// created). Returns Completed, or OtherStatus for a list status other than 200
// (nothing written). Throws on any failure with a message naming the request,
// the person (its row number in out.csv and its personId) and the member
// concerned: ExportError, or as they come the list call's error (naming its
// request) and the table writer's (naming out.csv). Whatever was written before
// the failure stays.
ExportResult export_registrations(const std::string& address, const RegistryCalls& calls,
                                  const std::filesystem::path& workdir);

}  // namespace brinmoor
