#include "registration_export.h"

#include <exception>
#include <string_view>
#include <utility>

#include "face_image.h"
#include "person_table.h"

namespace brinmoor {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& message) { throw ExportError(message); }

// Runs one step of the export and, should it fail, says where: the original
// failure stays readable in the message and stays attached as nested exception.
template <class Step>
auto in_context(const std::string& context, Step&& step) {
    try {
        return std::forward<Step>(step)();
    } catch (const std::exception& e) {
        std::throw_with_nested(ExportError(context + ": " + e.what()));
    }
}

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
const json::Value& member(const std::string& who, const std::string& what,
                          const json::Value& holder, std::string_view name) {
    if (!holder.is_object())
        fail(prefix(who) + what + " is " + kind_of(holder) + ", not an object");
    const json::Value* value = holder.find(name);
    if (value == nullptr) fail(prefix(who) + what + " member " + json_text(name) + " is missing");
    return *value;
}

const std::string& string_member(const std::string& who, const std::string& what,
                                 const json::Value& holder, std::string_view name) {
    const json::Value& value = member(who, what, holder, name);
    if (!value.is_string())
        fail(prefix(who) + what + " member " + json_text(name) + " is " + kind_of(value) +
             ", not a string");
    return value.as_string();
}

// One person: the detail request, then the first face picture. Person numbers
// are the row numbers of out.csv.
void export_person(const std::string& address, const RegistryCalls& calls,
                   const fs::path& faces, std::size_t index, const json::Value& record) {
    const std::string where = "person " + std::to_string(index);
    const std::string& person_id = string_member(where, "record", record, "personId");
    const std::string who = where + " (personId " + json_text(person_id) + ")";

    // The reply lives only for this person, so an export's memory stays flat.
    const json::Value reply =
        in_context(who, [&] { return calls.query_person(address, person_id); });

    const json::Value& detail = member(who, "detail reply", reply, "data");
    const json::Value& face_list = member(who, "detail", detail, "faces");
    if (!face_list.is_array())
        fail(who + ": detail member \"faces\" is " + kind_of(face_list) + ", not an array");
    if (face_list.as_array().empty()) fail(who + ": detail member \"faces\" is an empty array");
    const std::string& orgimg =
        string_member(who, "first face", face_list.as_array().front(), "orgimg");

    const std::string& user_id = string_member(who, "record", record, "userId");
    const std::string& name = string_member(who, "detail", detail, "name");
    in_context(who, [&] { save_face_image(face_file_path(faces, user_id, name), orgimg); });
}

}  // namespace

ExportResult export_registrations(const std::string& address, const RegistryCalls& calls,
                                  const fs::path& workdir) {
    // The calls name their request in their failures; the list has no more
    // context to add.
    const ListReply list = calls.query_all_person(address);
    if (list.status != 200) return {ExportResult::Outcome::OtherStatus, list.status};
    if (!list.document) fail("list request: a reply with status 200 came without a document");

    const json::Value& data = member("", "list reply", *list.document, "data");
    write_person_table(data, workdir / "out.csv");

    const fs::path faces = workdir / "faces";
    if (data.is_array()) {
        const json::Array& records = data.as_array();
        for (std::size_t i = 0; i < records.size(); ++i)
            export_person(address, calls, faces, i, records[i]);
    } else if (!data.is_object() || !data.as_object().empty()) {
        // An object stands for a single row in the table, but its members are no
        // person records; only the empty object, which holds none, passes.
        fail("list reply member \"data\" is " +
             (data.is_object() ? std::string("an object with members") : kind_of(data)) +
             ", not an array of person records");
    }
    return {ExportResult::Outcome::Completed, 200};
}

}  // namespace brinmoor
