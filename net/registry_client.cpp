#include "registry_client.h"

#include "http_exchange.h"
#include "reply_text.h"
#include "terminal_url.h"

namespace brinmoor {
namespace {

// Runs one call, turning whatever breaks in it into a RegistryError that names
// the request.
template <typename Call>
auto describing(const std::string& request, Call call) {
    try {
        return call();
    } catch (const RegistryError&) {
        throw;
    } catch (const json::ParseError& e) {
        // The reader's message gives the line, column and offset in the text.
        throw RegistryError(request + " failed: the reply is not JSON: " + e.what());
    } catch (const std::runtime_error& e) {
        throw RegistryError(request + " failed: " + e.what());
    }
}

json::Value parse_body(net::HttpReply reply) {
    return json::parse(decode_reply_text(reply.content_type, std::move(reply.body)));
}

}  // namespace

ListReply query_all_person(const std::string& address) {
    const std::string request = "list request to http://" + address + list_path;
    return describing(request, [&] {
        net::HttpReply reply = net::post_json(net::request_url(address, list_path), list_request_body());
        ListReply result;
        result.status = reply.status;
        if (reply.status >= 400 && reply.status <= 599) {
            throw RegistryError(request + " failed: the terminal answered with status " +
                                std::to_string(reply.status));
        }
        if (reply.status == 200) result.document = parse_body(std::move(reply));
        return result;
    });
}

json::Value query_person(const std::string& address, const std::string& person_id) {
    // The identifier is the terminal's: as a JSON string it cannot break the
    // diagnostic into lines or send escapes to the console.
    const std::string request = "detail request for person " +
                                json::write_utf8(json::Value(person_id)) + " to http://" + address +
                                detail_path;
    return describing(request, [&] {
        return parse_body(net::post_json(net::request_url(address, detail_path),
                                         detail_request_body(person_id)));
    });
}

RegistryCalls http_registry_calls() { return RegistryCalls{query_all_person, query_person}; }

}  // namespace brinmoor
