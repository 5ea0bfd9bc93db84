#pragma once
// The client of a terminal's registry interface over HTTP (libcurl).

#include <chrono>
#include <string>

#include "core/export/cancellation.h"
#include "core/export/export_failure.h"
#include "core/export/registry_api.h"
#include "core/json/json.h"
#include "net/http_exchange.h"

namespace brinmoor {

// A failed call: an address that gives no usable URL (NoAddress), an
// unreachable terminal, a broken or stalled exchange, a refused status
// (ErrorStatus), a body that is not JSON (UnreadableReply). The message names
// the request (its URL) and the cause.
class RegistryError : public CallError {
public:
    using CallError::CallError;
};

// POSTs the list request to "http://" + address + list_path. Returns the status,
// and the parsed body when it is 200. Throws RegistryError when the terminal
// cannot be reached, on a status from 400 to 599 (body not parsed) and on a 200
// body that is not JSON; Cancelled when cancel is seen before or during the
// exchange. A reply that sends no byte for stall fails as Stalled.
ListReply query_all_person(const std::string& address,
                           const CancelToken& cancel = never_cancelled(),
                           std::chrono::milliseconds stall = net::stall_limit);

// POSTs the detail request for one person; returns the parsed body whatever the
// status. Throws RegistryError when the terminal cannot be reached or the body
// is not JSON, Cancelled as above.
json::Value query_person(const std::string& address, const std::string& person_id,
                         const CancelToken& cancel = never_cancelled(),
                         std::chrono::milliseconds stall = net::stall_limit);

// The two calls above, for an export; tests shorten the stall limit.
RegistryCalls http_registry_calls(std::chrono::milliseconds stall = net::stall_limit);

}  // namespace brinmoor
