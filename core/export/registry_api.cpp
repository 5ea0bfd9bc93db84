/*
 * Builds both request bodies as JSON values and leaves their text to the writer, so no quoting is
 * assembled by hand.
 */
#include "core/export/registry_api.h"

namespace brinmoor {

std::string list_request_body() {
    return json::write(json::Value(json::Object{{"pageIndex", json::integer(0)},
                                                {"pageSize", json::integer(0)}}));
}

std::string detail_request_body(const std::string& person_id) {
    return json::write(json::Value(json::Object{{"personId", person_id}}));
}

}  // namespace brinmoor
