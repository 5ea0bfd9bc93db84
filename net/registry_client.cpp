#include "net/registry_client.h"

#include "net/reply_text.h"
#include "net/terminal_url.h"

namespace brinmoor {
namespace {

// Runs one call, turning whatever breaks in it into a RegistryError that names
// the request and keeps the kind of failure. A cancel passes through.
template <typename Call>
auto describing(const std::string& request, Call call) {
    try {
        return call();
    } catch (const RegistryError&) {
        throw;
    } catch (const json::ParseError& e) {
        // The reader's message gives the line, column and offset in the text.
        throw RegistryError(FailureKind::UnreadableReply,
                            request + " failed: the reply is not JSON: " + e.what());
    } catch (const CallError& e) {
        throw RegistryError(e.kind(), request + " failed: " + e.what(), e.status(),
                            e.stall_limit());
    } catch (const std::runtime_error& e) {
        throw RegistryError(FailureKind::Interrupted, request + " failed: " + e.what());
    }
}

// The request's URL; an address that gives none fails before anything is sent.
std::string url_for(const std::string& request, const std::string& address, const char* path) {
    try {
        return net::request_url(address, path);
    } catch (const net::UrlError& e) {
        throw RegistryError(FailureKind::NoAddress, request + " failed: " + e.what());
    }
}

json::Value parse_body(net::HttpReply reply) {
    return json::parse(decode_reply_text(reply.content_type, std::move(reply.body)));
}

}  // namespace

ListReply query_all_person(const std::string& address, const CancelToken& cancel,
                           std::chrono::milliseconds stall) {
    const std::string request = "list request to http://" + address + list_path;
    return describing(request, [&] {
        net::HttpReply reply = net::post_json(url_for(request, address, list_path),
                                              list_request_body(), cancel, stall);
        ListReply result;
        result.status = reply.status;
        if (reply.status >= 400 && reply.status <= 599) {
            throw RegistryError(FailureKind::ErrorStatus,
                                request + " failed: the terminal answered with status " +
                                    std::to_string(reply.status),
                                reply.status);
        }
        if (reply.status == 200) result.document = parse_body(std::move(reply));
        return result;
    });
}

json::Value query_person(const std::string& address, const std::string& person_id,
                         const CancelToken& cancel, std::chrono::milliseconds stall) {
    // The identifier is the terminal's: as a JSON string it cannot break the
    // diagnostic into lines or send escapes to the console.
    const std::string request = "detail request for person " +
                                json::write_utf8(json::Value(person_id)) + " to http://" + address +
                                detail_path;
    return describing(request, [&] {
        return parse_body(net::post_json(url_for(request, address, detail_path),
                                         detail_request_body(person_id), cancel, stall));
    });
}

RegistryCalls http_registry_calls(std::chrono::milliseconds stall) {
    return RegistryCalls{
        [stall](const std::string& address, const CancelToken& cancel) {
            return query_all_person(address, cancel, stall);
        },
        [stall](const std::string& address, const std::string& person_id,
                const CancelToken& cancel) { return query_person(address, person_id, cancel, stall); }};
}

}  // namespace brinmoor
