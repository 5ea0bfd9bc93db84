#include "registration_export.h"

#include <exception>
#include <string_view>
#include <system_error>
#include <utility>

#include "base64.h"
#include "face_image.h"
#include "person_table.h"

namespace brinmoor {
namespace fs = std::filesystem;

namespace {

// How far an export got; every failure is reported with it.
struct Reached {
    std::optional<std::size_t> person;
    bool table_written = false;
    std::size_t pictures_written = 0;

    ExportFailure failure(FailureKind kind) const {
        ExportFailure f;
        f.kind = kind;
        f.person = person;
        f.table_written = table_written;
        f.pictures_written = pictures_written;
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

// One person: the detail request, then the first face picture. Person numbers
// are the row numbers of out.csv.
void export_person(const std::string& address, const RegistryCalls& calls,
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
    in_context(
        at, who, [&] { save_face_image(face_file_path(faces, user_id, name), orgimg); },
        [&](const std::exception& e) {
            std::error_code ec;
            if (dynamic_cast<const Base64Error*>(&e) == nullptr && !fs::is_directory(faces, ec))
                return FailureKind::FacesFolderMissing;
            return FailureKind::PictureNotSaved;
        });
}

}  // namespace

ExportResult export_registrations(const std::string& address, const RegistryCalls& calls,
                                  const fs::path& workdir, const ExportObserver& observer,
                                  const CancelToken& cancel) {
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
            for (std::size_t i = 0; i < records.size(); ++i) {
                at.person = i;
                export_person(address, calls, cancel, faces, at, records[i]);
                at.pictures_written = result.done = i + 1;
                if (observer.person_done) observer.person_done(result.done);
            }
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
