#pragma once
// A Brinmoor terminal on 127.0.0.1 for tests, benchmarks and the demo. It serves
// a registry of persons with real JPEG faces over the registry interface
// (POST .../api/v1/face/queryAllPerson and .../api/v1/face/queryPerson, at any
// path prefix), records every request it receives, and can be told to misbehave
// per request path or per person.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.h"

namespace brinmoor::sim {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Every member of the structs below has a default, so designated initializers
// ({.status = 500}) may name only what they change.

// ---------------------------------------------------------------- faces

// A baseline JPEG of a face pictogram of width x height pixels (each 8..4096),
// its look chosen by seed. When pad_to exceeds the encoded size, comment
// segments after the JFIF header fill the file to exactly pad_to bytes
// (to pad_to + 3 at most when the gap is under the 4 bytes a segment needs).
// Same arguments, same bytes. Throws std::invalid_argument on bad dimensions.
std::string make_jpeg(int width, int height, std::uint64_t seed, std::size_t pad_to = 0);

// A face JPEG whose Base64 text is about base64_length characters long: the
// dimensions follow the size, comment padding makes up the rest. Small lengths
// give the smallest picture (a few hundred bytes).
std::string make_face_jpeg(std::size_t base64_length, std::uint64_t seed);

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string encode_base64(std::string_view bytes);

// "data:image/jpeg;base64," followed by the Base64 text of the bytes.
std::string jpeg_data_url(std::string_view jpeg);

// The bytes of a text that jpeg_data_url makes (the prefix may be left out),
// read as strict standard Base64; nullopt for anything else. Independent of
// the program's own lenient decoder, so that tests can check it.
std::optional<std::string> decode_jpeg_data_url(std::string_view text);

// ---------------------------------------------------------------- registry

struct Person {
    // One element of the list reply's "data" (normally an object with
    // "personId" and "userId").
    json::Value record{};
    // The detail reply's "data" (normally an object with "name" and "faces").
    json::Value detail{};
    // The bytes behind each face's "orgimg", in order, for comparing files.
    std::vector<std::string> faces{};
    // When set, the whole detail reply body served for this person, as is.
    std::optional<std::string> detail_body{};

    // The record's "personId" when it is a string, otherwise "" (such a person
    // is never found by a detail request).
    std::string person_id() const;
};

using Registry = std::vector<Person>;

// A person with the record {"personId", "userId"} and the detail
// {"personId", "name", "faces": [{"faceId", "orgimg": data URL}...]}, one face
// per JPEG given (faces holds them unchanged).
Person make_person(std::string person_id, std::string user_id, std::string name,
                   std::vector<std::string> jpegs);

struct RegistryOptions {
    std::size_t persons = 10;
    // About the length of each face's Base64 text.
    std::size_t face_bytes = 4000;
    std::uint64_t seed = 1;
};

// A realistic registry, the same for the same options: string identifiers,
// Japanese names (some with U+3000 between family and given name), nested
// objects, integers, decimals, booleans, arrays, nulls, members missing in some
// records, and some persons with several faces.
Registry generate_registry(const RegistryOptions& options);

// Reads a registry file: a JSON object {"persons": [{"record": {...},
// "detail": {...}}, ...]} whose "orgimg" texts are data URLs; faces are
// decoded from them by decode_jpeg_data_url (an undecodable one, or a face
// without a string "orgimg", gives an empty entry). Throws
// std::runtime_error naming the file and what is wrong.
Registry load_registry(const std::filesystem::path& path);

// The registry as a registry file's text (see load_registry), which reads
// back equal; a person's detail_body is not kept.
std::string registry_file_text(const Registry& registry);

// The bodies served when nothing is planned (UTF-8 JSON, members in this order):
// {"code": 0, "msg": "ok", "total": N, "data": [records...]}
std::string list_reply_body(const Registry& registry);
// {"code": 0, "msg": "ok", "data": detail}, or the person's detail_body.
std::string detail_reply_body(const Person& person);
// {"code": 1001, "msg": "person not found", "data": null} (status 200), for a
// personId the registry does not hold or a request body without one.
std::string unknown_person_body();

// ---------------------------------------------------------------- misbehaviour

enum class Coding {
    Identity,
    Gzip,         // Content-Encoding: gzip
    Deflate,      // Content-Encoding: deflate, zlib wrapping
    RawDeflate,   // Content-Encoding: deflate, no wrapping
    CorruptGzip,  // Content-Encoding: gzip, a valid header, then a block no inflater takes
};

// The body compressed as the coding says (what goes on the wire).
std::string encode_body(std::string_view body, Coding coding);

// UTF-8 text converted to the named charset ("Shift_JIS", "EUC-JP",
// "ISO-8859-1", ...) by ICU. Throws std::invalid_argument for an unknown
// charset or a character the charset cannot hold.
std::string encode_text(std::string_view utf8, const std::string& charset);

// How to answer one request. The default is the normal reply.
struct ReplyPlan {
    int status = 200;
    // Replaces the normal body, bytes as they are; "" sends no body.
    std::optional<std::string> body{};
    // Added to the head in this order; one with the name of a default header
    // (Content-Type, Content-Length, Connection) replaces it. On the plain
    // listener "Connection: keep-alive" keeps the connection open for the
    // client's next request (untrickled, uncut replies only).
    HeaderList headers{};
    // Default headers left out, e.g. "Content-Type" or "Content-Length" (then
    // the body ends where the connection closes).
    std::vector<std::string> remove_headers{};
    // When set, the body is converted from UTF-8 to this charset and the
    // Content-Type becomes "application/json;charset=<charset>".
    std::string charset{};
    // Compresses the body (after the charset) and announces it.
    Coding coding = Coding::Identity;
    // Sends the head announcing the whole length, then only this many bytes
    // of the body, then closes the connection.
    std::optional<std::size_t> cut_after{};
    // Sends these bytes instead of any HTTP reply, then closes (plain listener
    // only; "" closes without a byte).
    std::optional<std::string> not_http{};
    // Waits this long before sending anything.
    std::chrono::milliseconds delay{0};
    // Sends the body in pieces of trickle_bytes with this pause between them.
    std::chrono::milliseconds trickle{0};
    std::size_t trickle_bytes = 256;
};

// A redirect reply of the given code with Location set, or without Location
// when location is nullopt; no body.
ReplyPlan redirect(int code, std::optional<std::string> location);

// How a planned redirect writes its Location.
enum class LocationForm {
    Absolute,     // http://127.0.0.1:PORT/path
    Relative,     // /path
    Https,        // https://127.0.0.1:HTTPS_PORT/path (needs the TLS listener)
    OtherScheme,  // ftp://127.0.0.1:PORT/path
    Missing,      // no Location header
};

// ---------------------------------------------------------------- server

struct RecordedRequest {
    std::string method{};
    // The request target as sent: path and query.
    std::string target{};
    // In the order received.
    HeaderList headers{};
    std::string body{};
    // Received on the TLS listener.
    bool tls = false;
    // The client's port of the connection it came on: requests with different
    // ports came on different connections.
    int client_port = 0;
    // When the whole request had arrived, and when its reply began to go out
    // (after any delay): a client cannot have the reply before `answered`, so a
    // request received after another's `answered` was sent after that reply
    // began. `answered` stays unset for a request never answered.
    std::chrono::steady_clock::time_point received{};
    std::optional<std::chrono::steady_clock::time_point> answered{};

    // The target without its query.
    std::string path() const;
    // Value of the first header of that name (any case), nullopt when absent.
    std::optional<std::string> header(std::string_view name) const;
};

struct ServerOptions {
    // 0: any free port.
    std::uint16_t port = 0;
    // Also start a TLS listener with a self-signed certificate made at start.
    bool https = false;
    // Waits this long before every reply (added to a plan's delay).
    std::chrono::milliseconds delay{0};
};

// Thrown when a listener cannot start (port taken, certificate not made).
class SimulatorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The running terminal: listens on 127.0.0.1 from construction to destruction,
// answering on threads of its own. Every member function is thread-safe.
class TerminalSimulator {
public:
    explicit TerminalSimulator(Registry registry = {}, ServerOptions options = {});
    ~TerminalSimulator();
    TerminalSimulator(const TerminalSimulator&) = delete;
    TerminalSimulator& operator=(const TerminalSimulator&) = delete;

    std::uint16_t port() const;
    // "127.0.0.1:PORT", as typed into the address field.
    std::string address() const;
    // 0 when the TLS listener was not asked for.
    std::uint16_t https_port() const;
    // The TLS listener's certificate (PEM), "" without it.
    std::string certificate_pem() const;
    // The URL of a path on this simulator in the given form ("" for Missing).
    std::string location(const std::string& path, LocationForm form) const;

    Registry registry() const;
    void set_registry(Registry registry);

    // Answers every request to exactly this path (target without query) by
    // the plan, on both listeners; replaces an earlier plan for the path.
    void set_reply(const std::string& path, ReplyPlan plan);
    // Answers detail requests for this personId by the plan; wins over a plan
    // for the path.
    void set_detail_reply(const std::string& person_id, ReplyPlan plan);
    void clear_replies();

    // Every request received so far, in order of arrival. A request httplib
    // refuses before it is routed (a malformed head, a POST with neither a
    // Content-Length nor chunks) gets httplib's 400 and is not recorded.
    std::vector<RecordedRequest> requests() const;
    void clear_requests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Plans a chain of `hops` redirect replies of `code` (hops >= 1):
// from -> /hop/1 -> ... -> /hop/<hops-1> -> to, each Location in `form`. `to`
// should be a path answered normally, e.g. "/moved" + list_path.
void plan_redirect_chain(TerminalSimulator& simulator, const std::string& from,
                         const std::string& to, int hops, int code,
                         LocationForm form = LocationForm::Relative);

}  // namespace brinmoor::sim
