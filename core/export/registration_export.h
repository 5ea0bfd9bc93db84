#pragma once
// One export of a terminal's registrations into a working directory: the list
// request, out.csv, then each person's detail and first face picture in faces/.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/export/cancellation.h"
#include "core/export/export_failure.h"
#include "core/export/registry_api.h"

namespace brinmoor {

// What a failed export had reached, with the kind of failure.
struct ExportFailure {
    FailureKind kind = FailureKind::Interrupted;
    // The person (row number in out.csv) whose step failed; none for the list
    // request and the table.
    std::optional<std::size_t> person;
    // The list reply's status for ErrorStatus.
    long status = 0;
    // The limit that ran out for Stalled.
    std::chrono::milliseconds stall_limit{};
    bool table_written = false;
    // Persons whose picture was written before the failure.
    std::size_t pictures_written = 0;
    // The picture's file name (UTF-8) once the person's detail named it.
    std::string picture_file;
    // The file that failed is held open by another program (Windows only).
    bool file_in_use = false;
};

// A failed export. Its message names the request, the person (its row number in
// out.csv and its personId) and the member or file concerned; when it wraps the
// failure of a call or a file, that failure's message follows the context and
// the failure is attached as nested exception.
class ExportError : public std::runtime_error {
public:
    ExportError(const std::string& message, ExportFailure failure)
        : std::runtime_error(message), failure_(failure) {}
    const ExportFailure& failure() const noexcept { return failure_; }
    // Pictures still on their way to the disk when the failure was raised are
    // counted once they have been written.
    void count_pictures(std::size_t written) noexcept { failure_.pictures_written = written; }

private:
    ExportFailure failure_;
};

struct ExportResult {
    enum class Outcome { Completed, OtherStatus, Cancelled };
    Outcome outcome = Outcome::Completed;
    long status = 0;  // the list reply's status; 0 when cancelled before it
    // The list's person count, once the table was written.
    std::optional<std::size_t> persons;
    // Persons done: their picture written.
    std::size_t done = 0;
};

// Told of an export's progress. Either may be empty.
struct ExportObserver {
    // Once out.csv is written, on the thread that runs the export: the number
    // of persons whose pictures follow.
    std::function<void(std::size_t persons)> table_written;
    // After each person's picture, on the thread that writes the pictures (not
    // the one that runs the export), one call at a time and in order: the
    // persons done so far. All calls have returned when the export does.
    std::function<void(std::size_t done)> person_done;
};

// Writes a picture's bytes at its path in place of write_face_image, on the
// thread that writes the pictures, one call at a time (brinmoor-export
// --dated links a picture unchanged since the earlier run instead). Throws as
// write_face_image does.
using PictureWriter =
    std::function<void(const std::filesystem::path& picture, std::string_view bytes)>;

// Runs the export for address with the given calls, writing out.csv and
// faces/<userId>_<name>.jpg under workdir (faces/ must exist; it is never
// created). Checks cancel before every request and every file it starts, and
// hands it to the calls, which abort a transfer in flight. Returns Completed;
// OtherStatus for a list status other than 200 (nothing written); Cancelled
// when cancel was seen (nothing sent or started after it; the picture of a
// reply that was in before it is still written whole). Throws ExportError
// on any failure. Whatever was written before a failure or a cancel stays, and
// no picture is ever left cut.
//
// Requests go out one at a time, in order. A person's picture is written on a
// thread of its own while the next person's request runs, once the reply has
// been read, checked and decoded; so only a picture that the disk refuses can
// fail after the next request has gone out, and that request is then ended.
//
// With write_picture, every picture is written through it.
ExportResult export_registrations(const std::string& address, const RegistryCalls& calls,
                                  const std::filesystem::path& workdir,
                                  const ExportObserver& observer = {},
                                  const CancelToken& cancel = never_cancelled(),
                                  const PictureWriter& write_picture = {});

}  // namespace brinmoor
