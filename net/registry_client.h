#pragma once
// The client of a terminal's registry interface over HTTP (libcurl).

#include <stdexcept>
#include <string>

#include "json.h"
#include "registry_api.h"

namespace brinmoor {

// A failed call: unreachable terminal, broken exchange, refused status, not JSON.
// The message names the request (its URL) and the cause.
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// POSTs the list request to "http://" + address + list_path. Returns the status,
// and the parsed body when it is 200. Throws RegistryError when the terminal
// cannot be reached, on a status from 400 to 599 (body not parsed) and on a 200
// body that is not JSON.
ListReply query_all_person(const std::string& address);

// POSTs the detail request for one person; returns the parsed body whatever the
// status. Throws RegistryError when the terminal cannot be reached or the body
// is not JSON.
json::Value query_person(const std::string& address, const std::string& person_id);

// The two calls above, for an export.
RegistryCalls http_registry_calls();

}  // namespace brinmoor
