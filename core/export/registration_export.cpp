#include "core/export/registration_export.h"

#include <exception>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/export/face_image.h"
#include "core/export/write_behind.h"
#include "core/files/native_file.h"
#include "core/table/person_table.h"
#include "core/text/base64.h"

namespace brinmoor {
namespace fs = std::filesystem;

namespace {

// How far an export got; every failure is reported with it.
struct Reached {
    std::optional<std::size_t> person;
    bool table_written = false;
    std::size_t pictures_written = 0;
    std::string picture_file;

    ExportFailure failure(FailureKind kind) const {
        ExportFailure f;
        f.kind = kind;
        f.person = person;
        f.table_written = table_written;
        f.pictures_written = pictures_written;
        f.picture_file = picture_file;
        return f;
    }
};

// A reply that lacks what the export reaches for.
[[noreturn]] void unreadable(const Reached& at, const std::string& message) {
    throw ExportError(message, at.failure(FailureKind::UnreadableReply));
}

// Runs one step of the export and, should it fail, says where (context, which
// may be empty) and what kind of failure it was: the original failure stays
// readable in the message and stays attached as nested exception. A cancel
// passes through untouched.
template <class Step, class Classify>
auto in_context(const Reached& at, const std::string& context, Step&& step, Classify&& classify) {
    try {
        return std::forward<Step>(step)();
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        ExportFailure failure;
        if (const auto* call = dynamic_cast<const CallError*>(&e)) {
            failure = at.failure(call->kind());
            failure.status = call->status();
            failure.stall_limit = call->stall_limit();
        } else {
            failure = at.failure(classify(e));
        }
        if (const auto* file = dynamic_cast<const FileError*>(&e))
            failure.file_in_use = file->in_use();
        const std::string message = context.empty() ? e.what() : context + ": " + e.what();
        std::throw_with_nested(ExportError(message, failure));
    }
}

// A call's failure that the call did not classify: the exchange broke.
FailureKind call_failure(const std::exception&) { return FailureKind::Interrupted; }

std::string kind_of(const json::Value& v) {
    const std::string kind = v.kind_name();
    if (v.is_null()) return kind;
    return (kind == "array" || kind == "object" ? "an " : "a ") + kind;
}

// A text as a JSON string, so that quotes and control characters in an
// identifier cannot blur the message.
std::string json_text(std::string_view text) {
    return json::write_utf8(json::Value(std::string(text)));
}

std::string prefix(const std::string& who) { return who.empty() ? who : who + ": "; }

// The member `name` of `holder`, which the messages call `what`, for the person
// `who` (empty for the list); fails when holder is not an object or lacks it.
const json::Value& member(const Reached& at, const std::string& who, const std::string& what,
                          const json::Value& holder, std::string_view name) {
    if (!holder.is_object())
        unreadable(at, prefix(who) + what + " is " + kind_of(holder) + ", not an object");
    const json::Value* value = holder.find(name);
    if (value == nullptr)
        unreadable(at, prefix(who) + what + " member " + json_text(name) + " is missing");
    return *value;
}

const std::string& string_member(const Reached& at, const std::string& who,
                                 const std::string& what, const json::Value& holder,
                                 std::string_view name) {
    const json::Value& value = member(at, who, what, holder, name);
    if (!value.is_string())
        unreadable(at, prefix(who) + what + " member " + json_text(name) + " is " +
                           kind_of(value) + ", not a string");
    return value.as_string();
}

// Stands for the caller's cancel on another token, so that a failed picture
// can stop the requests too. Called from cancel(): lock-free, signal-safe.
class ForwardCancel : public CancelToken::Waiter {
public:
    explicit ForwardCancel(CancelToken& to) : to_(to) {}
    void wake() noexcept override { to_.cancel(); }

private:
    CancelToken& to_;
};

// A person's picture, named and decoded, ready to be written.
struct Picture {
    Reached at;
    std::string who;
    fs::path path;
    DecodedBytes bytes;
};

// One person up to the picture's bytes: the detail request, the members, the
// name and the decoding. Person numbers are the row numbers of out.csv.
Picture prepare_picture(const std::string& address, const RegistryCalls& calls,
                        const CancelToken& cancel, const fs::path& faces, const Reached& at,
                        const json::Value& record) {
    const std::string where = "person " + std::to_string(*at.person);
    const std::string& person_id = string_member(at, where, "record", record, "personId");
    const std::string who = where + " (personId " + json_text(person_id) + ")";

    throw_if_cancelled(cancel);
    // The reply lives only for this person, so an export's memory stays flat.
    const json::Value reply = in_context(
        at, who, [&] { return calls.query_person(address, person_id, cancel); }, call_failure);

    const json::Value& detail = member(at, who, "detail reply", reply, "data");
    const json::Value& face_list = member(at, who, "detail", detail, "faces");
    if (!face_list.is_array())
        unreadable(at, who + ": detail member \"faces\" is " + kind_of(face_list) +
                           ", not an array");
    if (face_list.as_array().empty())
        unreadable(at, who + ": detail member \"faces\" is an empty array");
    const std::string& orgimg =
        string_member(at, who, "first face", face_list.as_array().front(), "orgimg");

    const std::string& user_id = string_member(at, who, "record", record, "userId");
    const std::string& name = string_member(at, who, "detail", detail, "name");
    throw_if_cancelled(cancel);
    Picture picture{at, who, face_file_path(faces, user_id, name), {}};
    const std::u8string file_name = picture.path.filename().u8string();
    picture.at.picture_file.assign(file_name.begin(), file_name.end());
    picture.bytes = in_context(
        picture.at, who, [&] { return decode_face_image(picture.path, orgimg); },
        [](const std::exception&) { return FailureKind::PictureNotSaved; });
    return picture;
}

// A picture handed over is written whole even when a cancel comes meanwhile:
// its reply was in before the request that the cancel ends, and without the
// overlap it would have been on the disk by then.
void write_picture(const Picture& picture, const fs::path& faces, const PictureWriter& writer) {
    in_context(
        picture.at, picture.who,
        [&] {
            if (writer)
                writer(picture.path, picture.bytes.view());
            else
                write_face_image(picture.path, picture.bytes.view());
        },
        [&](const std::exception&) {
            std::error_code ec;
            return fs::is_directory(faces, ec) ? FailureKind::PictureNotSaved
                                               : FailureKind::FacesFolderMissing;
        });
}

// The persons of the list in order. Each picture is written while the next
// person's request runs; everything that can fail in a reply is found before
// that request goes out, and the first person's picture is written before
// any other request, so a missing faces folder ends the export right there.
// Keeps done at the pictures written; a failed picture ends the request in
// flight and is the failure reported.
void export_persons(const std::string& address, const RegistryCalls& calls,
                    const CancelToken& cancel, const fs::path& faces, Reached& at,
                    const json::Array& records, const ExportObserver& observer,
                    const PictureWriter& picture_writer, std::size_t& done) {
    CancelToken requests;
    ForwardCancel forward(requests);
    const CancelToken::Registration forwarding(cancel, forward);
    if (cancel.cancelled()) requests.cancel();

    WriteBehind writer([&requests] { requests.cancel(); });
    const auto settle = [&] {
        writer.finish();
        at.pictures_written = done = writer.done();
    };
    try {
        for (std::size_t i = 0; i < records.size(); ++i) {
            at.person = i;
            auto picture = std::make_shared<Picture>(
                prepare_picture(address, calls, requests, faces, at, records[i]));
            // Written in order and never after a failure: every picture before
            // this one is on the disk when it is.
            picture->at.pictures_written = i;
            writer.hand_over([picture, &faces, &observer, &picture_writer] {
                write_picture(*picture, faces, picture_writer);
                if (observer.person_done) observer.person_done(*picture->at.person + 1);
            });
            if (i == 0) settle();
        }
        settle();
    } catch (ExportError& e) {
        // A picture that failed before this failure came first and is the one
        // reported; the pictures written before this one count.
        settle();
        e.count_pictures(done);
        throw;
    } catch (const Cancelled&) {
        settle();
        throw;
    }
}

}  // namespace

ExportResult export_registrations(const std::string& address, const RegistryCalls& calls,
                                  const fs::path& workdir, const ExportObserver& observer,
                                  const CancelToken& cancel, const PictureWriter& write_picture) {
    Reached at;
    ExportResult result;
    try {
        throw_if_cancelled(cancel);
        // The calls name their request in their failures; the list has no more
        // context to add.
        const ListReply list = in_context(
            at, "", [&] { return calls.query_all_person(address, cancel); }, call_failure);
        result.status = list.status;
        if (list.status != 200) {
            result.outcome = ExportResult::Outcome::OtherStatus;
            return result;
        }
        if (!list.document)
            unreadable(at, "list request: a reply with status 200 came without a document");

        const json::Value& data = member(at, "", "list reply", *list.document, "data");
        throw_if_cancelled(cancel);
        in_context(
            at, "", [&] { write_person_table(data, workdir / "out.csv"); },
            [](const std::exception& e) {
                return dynamic_cast<const TableContentError*>(&e) != nullptr
                           ? FailureKind::UnreadableReply
                           : FailureKind::TableNotWritten;
            });
        at.table_written = true;

        const fs::path faces = workdir / "faces";
        if (data.is_array()) {
            const json::Array& records = data.as_array();
            result.persons = records.size();
            if (observer.table_written) observer.table_written(records.size());
            export_persons(address, calls, cancel, faces, at, records, observer, write_picture,
                           result.done);
        } else if (!data.is_object() || !data.as_object().empty()) {
            // An object stands for a single row in the table, but its members are no
            // person records; only the empty object, which holds none, passes.
            unreadable(at, "list reply member \"data\" is " +
                               (data.is_object() ? std::string("an object with members")
                                                 : kind_of(data)) +
                               ", not an array of person records");
        } else {
            result.persons = 0;
            if (observer.table_written) observer.table_written(0);
        }
    } catch (const Cancelled&) {
        result.outcome = ExportResult::Outcome::Cancelled;
        return result;
    }
    result.outcome = ExportResult::Outcome::Completed;
    return result;
}

}  // namespace brinmoor
