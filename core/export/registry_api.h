#pragma once
// What the program sends to a terminal's registry interface and what the calls
// hand back, independent of the HTTP client that carries them.

#include <functional>
#include <optional>
#include <string>

#include "core/export/cancellation.h"
#include "core/json/json.h"

namespace brinmoor {

inline constexpr const char* list_path = "/api/v1/face/queryAllPerson";
inline constexpr const char* detail_path = "/api/v1/face/queryPerson";

// {"pageIndex": 0, "pageSize": 0}
std::string list_request_body();
// {"personId": "<id>"}, the identifier escaped by the JSON writer.
std::string detail_request_body(const std::string& person_id);

struct ListReply {
    long status = 0;
    // The parsed body, present exactly when status is 200.
    std::optional<json::Value> document;
};

// The two calls an export makes; the HTTP client supplies them, tests may too.
// Their failures are exceptions whose message names the request (CallError
// when they classify them); a call that sees the token cancelled, before or
// while it runs, throws Cancelled.
struct RegistryCalls {
    std::function<ListReply(const std::string& address, const CancelToken& cancel)>
        query_all_person;
    std::function<json::Value(const std::string& address, const std::string& person_id,
                              const CancelToken& cancel)>
        query_person;
};

}  // namespace brinmoor
