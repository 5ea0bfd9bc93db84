/*
 * Drives the list and detail calls of the registry client over real connections to a terminal
 * simulator on this machine and checks both ends of the exchange. A test plans replies by path
 * with set_reply, makes a call, then compares the requests the simulator recorded with what the
 * call returned or threw. A path without a plan is answered from the simulator's own registry,
 * which gives the expected documents. Recorded requests pile up across calls, so tests that loop
 * over cases and count requests clear the record at the top of each round. The last groups cover
 * stalls, cancelling from another thread and very large bodies.
 */
#include "net/registry_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/export/registry_api.h"
#include "core/json/json.h"
#include "simulator/terminal_simulator.h"
#include "tests/net/recorded_headers.h"
#include "tests/wine_check.h"

namespace brinmoor {
namespace {

using sim::LocationForm;
using sim::RecordedRequest;
using sim::ReplyPlan;
using sim::TerminalSimulator;

// Fifteen UTF-8 bytes for five characters of three bytes each; the middle one, E3 80 80, is the
// ideographic space U+3000 and not an ASCII space.
const std::string yamada = "\xE5\xB1\xB1\xE7\x94\xB0\xE3\x80\x80\xE5\xA4\xAA\xE9\x83\x8E";  // 山田　太郎

// The order matters: tests look up p1 as registry()[0] and p2 as registry()[1] when they compare
// details.
sim::Registry small_registry() {
    return {
        sim::make_person("p1", "u1", yamada, {sim::make_jpeg(16, 16, 1)}),
        sim::make_person("p2", "u2", "Zo\xC3\xAB", {sim::make_jpeg(16, 16, 2)}),  // Zoë
    };
}

// Fixes status and body and leaves the plan's other fields at their defaults, so callers can still
// add headers, a coding or a delay to the result.
ReplyPlan with_body(int status, std::string body) {
    ReplyPlan plan;
    plan.status = status;
    plan.body = std::move(body);
    return plan;
}

// The message of the RegistryError that call throws; fails the test without one.
template <typename Call>
std::string registry_error(Call call) {
    // Catches RegistryError alone. Any other exception leaves the helper and is reported by the
    // test framework as a failure of the running test.
    try {
        call();
    } catch (const RegistryError& e) {
        return e.what();
    }
    // The fatal macros return without a value, which a function returning a string cannot do. The
    // empty string returned next makes the caller's text checks fail too, so the test goes on but
    // cannot pass.
    ADD_FAILURE() << "no RegistryError";
    return {};
}

// A macro, so that a failure is reported at the line of the test. When the check fails, text is
// evaluated a second time for the message; an argument that makes a call then makes it again and
// adds to the recorded requests.
#define EXPECT_CONTAINS(text, part) \
    EXPECT_NE(std::string(text).find(part), std::string::npos) << "in: " << (text)

using test_support::header_names;

// Each test gets a fresh fixture, so planned replies, recorded requests and a replaced registry do
// not carry over from one test to the next.
class RegistryClient : public testing::Test {
protected:
    TerminalSimulator terminal{small_registry()};
    // Initialised from terminal, so it must stay declared after it: members are constructed in the
    // order of their declaration.
    const std::string list_url = terminal.location(list_path, LocationForm::Absolute);

    // Builds the list document from the registry the simulator holds at the moment of the call,
    // parsed so that comparisons look at values and not at bytes.
    json::Value normal_list() const {
        return json::parse(sim::list_reply_body(terminal.registry()));
    }
    // Returns a vector of its own, so one held by a test does not grow when later calls are made.
    std::vector<RecordedRequest> requests() const { return terminal.requests(); }
};

// Pins the exact bytes of the list request, down to the spaces in its JSON, as well as the
// unchanged reply.
TEST_F(RegistryClient, ListRequestOnTheWire) {
    const ListReply reply = query_all_person(terminal.address());
    EXPECT_EQ(reply.status, 200);
    // Fatal, because the next check dereferences the optional.
    ASSERT_TRUE(reply.document.has_value());
    EXPECT_EQ(*reply.document, normal_list());

    const auto sent = requests();
    // Fatal, because the checks below index sent[0]; with no request recorded they would read past
    // the end.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, list_path);
    EXPECT_EQ(sent[0].body, "{\"pageIndex\": 0, \"pageSize\": 0}");
    // The spaces after the colons and the comma count: 14 characters up to the first value, 15
    // from there up to the second, then the two digits' closing brace and the digits themselves,
    // 31 in all. Content-Length below must agree.
    EXPECT_EQ(sent[0].body.size(), 31u);
    // Content-Type is ours; Host and Content-Length are libcurl's; nothing else.
    EXPECT_EQ(header_names(sent[0]),
              (std::set<std::string>{"content-length", "content-type", "host"}));
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].header("Content-Length"), "31");
    EXPECT_EQ(sent[0].header("Host"), terminal.address());
}

// Checks how an identifier is written into the JSON body, and that the terminal reads the same
// person back from it.
TEST_F(RegistryClient, DetailRequestCarriesTheIdentifierEscaped) {
    struct Case {
        std::string id;
        std::string body;
    } cases[] = {
        {"p1", "{\"personId\": \"p1\"}"},
        {"say \"hi\"", "{\"personId\": \"say \\\"hi\\\"\"}"},
        {"back\\slash/", "{\"personId\": \"back\\\\slash/\"}"},
        {yamada, "{\"personId\": \"\\u5c71\\u7530\\u3000\\u592a\\u90ce\"}"},
        {"\xF0\x9F\x98\x80\t", "{\"personId\": \"\\ud83d\\ude00\\t\"}"},  // U+1F600, tab
    };
    sim::Registry registry;
    // Adds one person per case in the same order, so registry[i] is the person that cases[i].id
    // must find.
    for (const Case& c : cases) {
        registry.push_back(sim::make_person(c.id, "u", "n", {sim::make_jpeg(8, 8, 3)}));
    }
    terminal.set_registry(registry);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("personId " + cases[i].body);
        terminal.clear_requests();
        const json::Value reply = query_person(terminal.address(), cases[i].id);
        // Fatal, because a reply without data would give a null pointer to dereference.
        ASSERT_NE(reply.find("data"), nullptr);
        EXPECT_EQ(*reply.find("data"), registry[i].detail);

        const auto sent = requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "POST");
        EXPECT_EQ(sent[0].target, detail_path);
        EXPECT_EQ(sent[0].body, cases[i].body);
        EXPECT_EQ(header_names(sent[0]),
                  (std::set<std::string>{"content-length", "content-type", "host"}));
        EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    }
}

TEST_F(RegistryClient, AddressTailShapesTheRequest) {
    const std::string port = std::to_string(terminal.port());
    // The "#x" case needs this reply: everything after the # is a fragment, the list path
    // included, and a fragment is not sent, so the request asks for "/".
    terminal.set_reply("/", with_body(200, "{\"root\": true}"));
    struct Case {
        std::string address;
        // With "?x" the list path lands in the query, and the missing path becomes "/". In the
        // last two cases the text up to the last @ is user information, which appears in neither
        // the target nor the Host header.
        std::string target;
    } cases[] = {
        {"127.0.0.1:" + port + "/x", "/x" + std::string(list_path)},
        {"127.0.0.1:" + port + "/a b", "/a%20b" + std::string(list_path)},
        {"127.0.0.1:" + port + "?x", "/?x" + std::string(list_path)},
        {"127.0.0.1:" + port + "#x", "/"},
        {"10.0.0.1@127.0.0.1:" + port, list_path},
        {"a@b@127.0.0.1:" + port, list_path},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        terminal.clear_requests();
        const ListReply reply = query_all_person(c.address);
        EXPECT_EQ(reply.status, 200);
        const auto sent = requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].target, c.target);
        EXPECT_EQ(sent[0].header("Host"), "127.0.0.1:" + port);
    }
}

// These addresses must fail before anything goes out, and the error must still quote the address
// exactly as it was given.
TEST_F(RegistryClient, UnusableAddressesSendNothing) {
    // The simulator's real port is used so that an address read too leniently would reach it and
    // show up in the requests. Four zeros after it, as in 50000 becoming 500000000, pass the limit
    // of 65535.
    const std::string port = std::to_string(terminal.port());
    struct Case {
        std::string address;
        std::string error;
    } cases[] = {
        // The field after a finished export: libcurl alone would look up "api".
        {"", "no host"},
        {"127.0.0.1 :" + port, "malformed address"},
        {"127.0.0.1:" + port + "0000", "Port number"},
        {"127.0.0.1:-" + port, "Port number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const std::string error = registry_error([&] { (void)query_all_person(c.address); });
        EXPECT_CONTAINS(error, "list request to http://" + c.address + list_path + " failed");
        EXPECT_CONTAINS(error, c.error);
        EXPECT_CONTAINS(registry_error([&] { (void)query_person(c.address, "p1"); }),
                        "detail request for person \"p1\" to http://" + c.address);
    }
    EXPECT_TRUE(requests().empty());
}

// After 301, 302 and 303 the POST is followed up by a GET; 307 and 308 repeat the POST with its
// body.
TEST_F(RegistryClient, RedirectsChangeTheMethodByCode) {
    struct Case {
        int code;
        const char* method;
    } cases[] = {{301, "GET"}, {302, "GET"}, {303, "GET"}, {307, "POST"}, {308, "POST"}};
    // Planned once for all rounds: clear_requests empties the record of requests but leaves
    // planned replies in place.
    terminal.set_reply("/moved", with_body(200, "{\"moved\": true}"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        terminal.clear_requests();
        terminal.set_reply(list_path, sim::redirect(c.code, "/moved"));
        const ListReply reply = query_all_person(terminal.address());
        EXPECT_EQ(reply.status, 200);
        // Compares the optional itself with the value, so a missing document fails the check
        // instead of being dereferenced.
        EXPECT_EQ(reply.document, json::parse("{\"moved\": true}"));

        const auto sent = requests();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1].target, "/moved");
        EXPECT_EQ(sent[1].method, c.method);
        if (std::string(c.method) == "GET") {
            EXPECT_EQ(sent[1].body, "");
            // Dropping the body must also drop the two headers that describe it, which leaves Host
            // alone.
            EXPECT_EQ(header_names(sent[1]), (std::set<std::string>{"host"}));
        } else {
            EXPECT_EQ(sent[1].body, sent[0].body);
            EXPECT_EQ(sent[1].header("Content-Type"), "application/json");
            EXPECT_EQ(header_names(sent[1]), header_names(sent[0]));
        }
    }
}

TEST_F(RegistryClient, EachRequestHasAConnectionOfItsOwn) {
    // The terminal would keep every connection open for another request.
    const auto kept = [](ReplyPlan plan) {
        plan.headers.push_back({"Connection", "keep-alive"});
        return plan;
    };
    // The chain mixes 307 and 302 so that both repeated POSTs and the GET made from one are
    // covered.
    terminal.set_reply(list_path, kept(sim::redirect(307, "/hop/1")));
    terminal.set_reply("/hop/1", kept(sim::redirect(302, "/hop/2")));
    terminal.set_reply("/hop/2", kept(sim::redirect(307, "/moved")));
    terminal.set_reply("/moved", kept(with_body(200, "{}")));
    terminal.set_reply(detail_path, kept(with_body(200, "{}")));
    EXPECT_EQ(query_all_person(terminal.address()).status, 200);
    EXPECT_EQ(query_all_person(terminal.address()).status, 200);
    (void)query_person(terminal.address(), "p1");

    std::set<int> ports;
    for (const auto& request : requests()) ports.insert(request.client_port);
    // Each list call takes four requests, the first and three redirects, so two calls make 8 and
    // the detail call makes 9. The ports are gathered in a set, so one reused connection would
    // bring the number below 9.
    EXPECT_EQ(ports.size(), 9u);
    EXPECT_EQ(ports.count(0), 0u);
}

// The three hops also use three forms of Location: an absolute path, a relative name and a full
// URL.
TEST_F(RegistryClient, RedirectChainKeepsWhatEarlierHopsMade) {
    // 303 makes a GET of it; the 307 after that repeats the GET.
    terminal.set_reply(list_path, sim::redirect(303, "/second"));
    // Resolved against the path of the request that was redirected, so "third" seen from /second
    // means /third.
    terminal.set_reply("/second", sim::redirect(307, "third"));  // relative
    terminal.set_reply("/third", sim::redirect(308, terminal.location("/last", LocationForm::Absolute)));
    terminal.set_reply("/last", with_body(200, "{}"));
    EXPECT_EQ(query_all_person(terminal.address()).status, 200);

    const auto sent = requests();
    // Fatal, because the loop indexes targets and methods, which hold four entries, by the number
    // of requests.
    ASSERT_EQ(sent.size(), 4u);
    const std::vector<std::string> targets = {list_path, "/second", "/third", "/last"};
    const std::vector<std::string> methods = {"POST", "GET", "GET", "GET"};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(targets[i]);
        EXPECT_EQ(sent[i].target, targets[i]);
        EXPECT_EQ(sent[i].method, methods[i]);
    }
    EXPECT_EQ(sent[3].body, "");
    // nullopt means the header was absent, which is different from a header with an empty value.
    EXPECT_EQ(sent[3].header("Content-Type"), std::nullopt);
}

TEST_F(RegistryClient, RedirectCookiesLastForOneCall) {
    ReplyPlan hop = sim::redirect(302, "/moved");
    // Path=/ makes the cookie cover /moved, whatever directory list_path lies in.
    hop.headers.push_back({"Set-Cookie", "session=abc; Path=/"});
    terminal.set_reply(list_path, hop);
    terminal.set_reply("/moved", with_body(200, "{}"));
    EXPECT_EQ(query_all_person(terminal.address()).status, 200);
    EXPECT_EQ(query_all_person(terminal.address()).status, 200);

    const auto sent = requests();
    // Two calls of two requests each: indexes 0 and 1 belong to the first call, 2 and 3 to the
    // second.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].header("Cookie"), std::nullopt);
    EXPECT_EQ(sent[1].header("Cookie"), "session=abc");
    // The next call starts without the cookie the earlier one was given.
    EXPECT_EQ(sent[2].header("Cookie"), std::nullopt);
    EXPECT_EQ(sent[3].header("Cookie"), "session=abc");
}

// Pins the limit from both sides, for relative and for absolute Location values.
TEST_F(RegistryClient, ThirtyRedirectsAreFollowedNotThirtyOne) {
    terminal.set_reply("/moved", with_body(200, "{\"after\": \"chain\"}"));
    for (LocationForm form : {LocationForm::Relative, LocationForm::Absolute}) {
        terminal.clear_requests();
        sim::plan_redirect_chain(terminal, list_path, "/moved", 30, 307, form);
        const ListReply reply = query_all_person(terminal.address());
        EXPECT_EQ(reply.document, json::parse("{\"after\": \"chain\"}"));
        // The first request plus one for each of the 30 redirects.
        EXPECT_EQ(requests().size(), 31u);

        terminal.clear_requests();
        sim::plan_redirect_chain(terminal, list_path, "/moved", 31, 302, form);
        const std::string error = registry_error([&] { (void)query_all_person(terminal.address()); });
        EXPECT_CONTAINS(error, "list request to http://" + terminal.address() + list_path);
        EXPECT_CONTAINS(error, "after 30 redirects");
        // The same number as for the chain that succeeds: the 31st request is answered with yet
        // another redirect, which is refused, so /moved is not asked for.
        EXPECT_EQ(requests().size(), 31u);
    }
}

// A 3xx is followed only when its code calls for it and a Location is present. Otherwise the list
// call returns the status without a document and does not throw.
TEST_F(RegistryClient, OtherThreeHundredsAreFinal) {
    struct Case {
        const char* name;
        ReplyPlan plan;
    } cases[] = {
        {"300 with Location", sim::redirect(300, "/moved")},
        {"302 without Location", sim::redirect(302, std::nullopt)},
        {"307 without Location", sim::redirect(307, std::nullopt)},
        {"304 with Location", sim::redirect(304, "/moved")},
    };
    // Gives the Location values a working target, so that following one by mistake would show as
    // status 200 and a second request.
    terminal.set_reply("/moved", with_body(200, "{}"));
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        terminal.clear_requests();
        terminal.set_reply(list_path, c.plan);
        const ListReply reply = query_all_person(terminal.address());
        EXPECT_EQ(reply.status, c.plan.status);
        EXPECT_FALSE(reply.document.has_value());
        EXPECT_EQ(requests().size(), 1u);
    }
    // The detail reads a final 3xx body like any other.
    ReplyPlan plan = sim::redirect(300, "/moved");
    plan.body = "{\"choices\": 2}";
    terminal.set_reply(detail_path, plan);
    EXPECT_EQ(query_person(terminal.address(), "p1"), json::parse("{\"choices\": 2}"));
}

TEST_F(RegistryClient, RedirectToAnotherSchemeIsRefused) {
    terminal.set_reply(list_path,
                       sim::redirect(302, terminal.location("/moved", LocationForm::OtherScheme)));
    const std::string error = registry_error([&] { (void)query_all_person(terminal.address()); });
    EXPECT_CONTAINS(error, "scheme \"ftp\"");
    // The refusal comes from reading the Location, so the terminal sees the first request and
    // nothing after it.
    EXPECT_EQ(requests().size(), 1u);
}

// Uses a simulator of its own because the fixture's is started without the HTTPS option. The call
// begins over plain HTTP and meets the certificate at the redirect.
TEST(RegistryClientTls, HttpsRedirectVerifiesTheCertificate) {
    if (test_support::under_wine())
        GTEST_SKIP() << "wine's Schannel takes any server certificate; Windows' checks it";
    sim::ServerOptions options;
    options.https = true;
    TerminalSimulator terminal(small_registry(), options);
    terminal.set_reply(list_path,
                       sim::redirect(307, terminal.location(list_path, LocationForm::Https)));
    const std::string error = registry_error([&] { (void)query_all_person(terminal.address()); });
    EXPECT_CONTAINS(error, "at redirect target https://127.0.0.1:" + std::to_string(terminal.https_port()));
    EXPECT_CONTAINS(error, "certificate");
    // The handshake must fail before the request is repeated, so every request on record came over
    // the plain connection.
    for (const auto& request : terminal.requests()) EXPECT_FALSE(request.tls);
}

// Deflate appears twice because servers send it both with the zlib wrapper and as a raw stream,
// and the client must read either.
TEST_F(RegistryClient, CompressedBodiesAreInflated) {
    struct Case {
        const char* name;
        sim::Coding coding;
    } cases[] = {
        {"gzip", sim::Coding::Gzip},
        {"deflate", sim::Coding::Deflate},
        {"raw deflate", sim::Coding::RawDeflate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No body is set, so the simulator compresses its normal reply and the results can be
        // compared with its registry.
        ReplyPlan plan;
        plan.coding = c.coding;
        terminal.set_reply(list_path, plan);
        terminal.set_reply(detail_path, plan);
        EXPECT_EQ(query_all_person(terminal.address()).document, normal_list());
        EXPECT_EQ(*query_person(terminal.address(), "p2").find("data"),
                  terminal.registry()[1].detail);
    }
    // Redirect replies and final ones alike.
    ReplyPlan gzip_hop = sim::redirect(307, "/moved");
    // The hop's body is compressed as well and differs from the final one, so the result shows
    // that inflating starts anew for each reply and that the last body wins.
    gzip_hop.coding = sim::Coding::Gzip;
    gzip_hop.body = "{\"ignored\": 1}";
    terminal.set_reply(list_path, gzip_hop);
    ReplyPlan moved = with_body(200, "{\"moved\": true}");
    moved.coding = sim::Coding::Gzip;
    terminal.set_reply("/moved", moved);
    EXPECT_EQ(query_all_person(terminal.address()).document, json::parse("{\"moved\": true}"));
}

// A Content-Encoding the client does not know must not make the call fail; the body is parsed as
// received.
TEST_F(RegistryClient, UnknownCodingIsReadAsItCame) {
    for (const char* coding : {"br", "zstd", "x-unknown"}) {
        SCOPED_TRACE(coding);
        ReplyPlan plan = with_body(200, "{\"plain\": \"text\"}");
        // Set as a plain header and not through plan.coding, so the body stays uncompressed while
        // the header claims otherwise.
        plan.headers.push_back({"Content-Encoding", coding});
        terminal.set_reply(list_path, plan);
        EXPECT_EQ(query_all_person(terminal.address()).document,
                  json::parse("{\"plain\": \"text\"}"));
    }
}

// The detail call is used to show how the bytes of a reply become text: by the named charset, by a
// default for the content type, or by detection when there is no Content-Type.
TEST_F(RegistryClient, CharsetsEndToEnd) {
    // The same five characters in Shift_JIS, two bytes each. Some second bytes are in the ASCII
    // range, such as the 40 of the space 81 40, so the text cannot be decoded byte by byte.
    const std::string yamada_sjis = "\x8E\x52\x93\x63\x81\x40\x91\xBE\x98\x59";
    const json::Value yamada_document = json::parse("{\"name\": \"" + yamada + "\"}");
    // The latin-1 case turns the byte E9 into U+00E9, which is C3 A9 in UTF-8. FF cannot occur in
    // UTF-8, so it becomes EF BF BD. The detected case holds the name five times over, 50 bytes in
    // all, for the detection to judge by.
    struct Case {
        const char* name;
        std::string content_type;  // "" removes the header
        std::string body;
        json::Value expected;
    } cases[] = {
        {"shift_jis named", "application/json; charset=Shift_JIS",
         "{\"name\": \"" + yamada_sjis + "\"}", yamada_document},
        {"quoted, any case", "application/json; CHARSET=\"shift_jis\"",
         "{\"name\": \"" + yamada_sjis + "\"}", yamada_document},
        {"unsupported reads UTF-8", "application/json; charset=klingon",
         "{\"name\": \"" + yamada + "\"}", yamada_document},
        {"text without charset reads latin-1", "text/plain", "{\"name\": \"caf\xE9\"}",
         json::parse("{\"name\": \"caf\xC3\xA9\"}")},
        {"json without charset reads UTF-8", "application/json", "{\"name\": \"" + yamada + "\"}",
         yamada_document},
        {"no Content-Type, detected", "",
         "{\"name\": \"" + yamada_sjis + "\", \"memo\": \"" + yamada_sjis + yamada_sjis +
             yamada_sjis + yamada_sjis + "\"}",
         json::parse("{\"name\": \"" + yamada + "\", \"memo\": \"" + yamada + yamada + yamada +
                     yamada + "\"}")},
        {"bad bytes become U+FFFD", "application/json", "{\"name\": \"a\xFF\"}",
         json::parse("{\"name\": \"a\xEF\xBF\xBD\"}")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyPlan plan = with_body(200, c.body);
        // The header has to be removed, since an empty value would not be the same as a missing
        // Content-Type.
        if (c.content_type.empty()) {
            plan.remove_headers.push_back("Content-Type");
        } else {
            plan.headers.push_back({"Content-Type", c.content_type});
        }
        terminal.set_reply(detail_path, plan);
        EXPECT_EQ(query_person(terminal.address(), "p1"), c.expected);
    }
}

// Here the simulator encodes its own reply. UTF-16LE puts a zero byte after each ASCII character,
// so the body must be handled by length and not as a zero-terminated string.
TEST_F(RegistryClient, SimulatedCharsetsReadBack) {
    for (const char* charset : {"Shift_JIS", "EUC-JP", "UTF-16LE"}) {
        SCOPED_TRACE(charset);
        ReplyPlan plan;
        plan.charset = charset;
        terminal.set_reply(list_path, plan);
        EXPECT_EQ(query_all_person(terminal.address()).document, normal_list());
    }
}

// The cases sit on the edges of the failing range: 399 and 600 return without a document, 400 and
// 599 throw. 201 shows that even a valid JSON body is left unread when the status is not 200.
TEST_F(RegistryClient, ListStatusDecidesWhatIsRead) {
    struct Case {
        int status;
        const char* body;
        bool fails;
    } cases[] = {
        {201, "{}", false}, {204, "", false}, {399, "not json", false}, {600, "not json", false},
        {400, "{}", true},  {404, "<html>not found</html>", true},     {500, "not json", true},
        {599, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        terminal.set_reply(list_path, with_body(c.status, c.body));
        if (c.fails) {
            const std::string error =
                registry_error([&] { (void)query_all_person(terminal.address()); });
            EXPECT_CONTAINS(error, "list request to " + list_url);
            EXPECT_CONTAINS(error, "status " + std::to_string(c.status));
            // The body is not parsed, so a non-JSON body gives no JSON error.
            EXPECT_EQ(error.find("JSON"), std::string::npos) << error;
        } else {
            const ListReply reply = query_all_person(terminal.address());
            EXPECT_EQ(reply.status, c.status);
            EXPECT_FALSE(reply.document.has_value());
        }
    }
}

// Unlike the list call, the detail call parses the body of an error status and does not throw for
// it.
TEST_F(RegistryClient, DetailIsReadWhateverTheStatus) {
    for (int status : {200, 404, 500}) {
        SCOPED_TRACE(status);
        terminal.set_reply(detail_path, with_body(status, "{\"code\": " + std::to_string(status) + "}"));
        EXPECT_EQ(query_person(terminal.address(), "p1"),
                  json::parse("{\"code\": " + std::to_string(status) + "}"));
    }
}

TEST_F(RegistryClient, BodiesThatAreNotJsonFail) {
    struct Case {
        const char* name;
        std::string body;
        std::string error;
    } cases[] = {
        {"empty", "", "empty text"},
        {"byte order mark", "\xEF\xBB\xBF{}", "byte order mark"},
        {"html", "<html></html>", "line 1, column 1"},
        {"text after the document", "{}\n{}", "line 2, column 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terminal.set_reply(list_path, with_body(200, c.body));
        // Status 500 shows that the detail call reports the body and not the status; the list
        // needs 200 above, because it does not parse the body of other statuses.
        terminal.set_reply(detail_path, with_body(500, c.body));
        const std::string list_error =
            registry_error([&] { (void)query_all_person(terminal.address()); });
        EXPECT_CONTAINS(list_error, "list request to " + list_url + " failed: the reply is not JSON");
        EXPECT_CONTAINS(list_error, c.error);
        const std::string detail_error =
            registry_error([&] { (void)query_person(terminal.address(), "p1"); });
        EXPECT_CONTAINS(detail_error, "detail request for person \"p1\" to http://" +
                                          terminal.address() + detail_path +
                                          " failed: the reply is not JSON");
        EXPECT_CONTAINS(detail_error, c.error);
    }
}

// Each plan breaks the exchange at a different point, and both calls must turn it into a
// RegistryError that names the cause.
TEST_F(RegistryClient, BrokenExchangesFail) {
    struct Case {
        const char* name;
        ReplyPlan plan;
        std::string error;
    } cases[] = {
        {"cut mid-reply", [] {
             ReplyPlan p;
             // The connection closes before the announced Content-Length has arrived, which
             // libcurl reports as a transfer closed with bytes remaining.
             p.cut_after = 10;
             return p;
         }(), "transfer closed with"},
        {"not HTTP", [] {
             ReplyPlan p;
             // Without an HTTP status line libcurl takes the reply for HTTP/0.9, which it refuses
             // by default.
             p.not_http = "SSH-2.0-OpenSSH_9.2\r\n\r\n";
             return p;
         }(), "HTTP/0.9"},
        {"closed without a byte", [] {
             ReplyPlan p;
             // An empty string is not the same as leaving not_http unset: the connection is closed
             // with nothing sent.
             p.not_http = "";
             return p;
         }(), "Empty reply from server"},
        {"corrupt gzip", [] {
             ReplyPlan p;
             p.coding = sim::Coding::CorruptGzip;
             return p;
         }(), "gzip body cannot be inflated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terminal.set_reply(list_path, c.plan);
        terminal.set_reply(detail_path, c.plan);
        const std::string error = registry_error([&] { (void)query_all_person(terminal.address()); });
        EXPECT_CONTAINS(error, "list request to " + list_url + " failed: ");
        EXPECT_CONTAINS(error, c.error);
        EXPECT_CONTAINS(registry_error([&] { (void)query_person(terminal.address(), "p1"); }),
                        c.error);
    }
}

TEST(RegistryClientUnreachable, NoTerminalListening) {
    std::string address;
    {
        // Started to obtain a port that was free a moment ago; the end of the block closes it, so
        // the address now refers to a port where nothing listens.
        TerminalSimulator gone;
        address = gone.address();
    }
    struct Case {
        std::string address;
        std::string error;
    } cases[] = {
        {address, "Couldn't connect to server"},
        // Port 0 means port 80, where no terminal listens either.
        {"127.0.0.1:0", "port 80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const std::string error = registry_error([&] { (void)query_all_person(c.address); });
        // The message keeps the address as it was given, ":0" included, even where the cause below
        // names port 80.
        EXPECT_CONTAINS(error, "list request to http://" + c.address + list_path + " failed");
        EXPECT_CONTAINS(error, c.error);
    }
}

// The reply starts after 300 ms and then comes in pieces of 64 bytes, 20 ms apart. No limit is
// passed, so this runs with the default one.
TEST_F(RegistryClient, SlowReplyStillCompletes) {
    ReplyPlan plan;
    plan.delay = std::chrono::milliseconds(300);
    plan.trickle = std::chrono::milliseconds(20);
    plan.trickle_bytes = 64;
    terminal.set_reply(list_path, plan);
    EXPECT_EQ(query_all_person(terminal.address()).document, normal_list());
}

// The stall limit counts from the last byte that moved: a reply that keeps
// sending, however slowly, completes; one silent for longer than the limit
// fails, whether it never began or paused halfway.
TEST_F(RegistryClient, StallLimitEndsOnlySilentReplies) {
    using std::chrono::milliseconds;
    const milliseconds limit(300);
    // The steady case waits 200 ms and then 60 ms between pieces of 32 bytes, each gap below the
    // limit of 300 ms though the sum exceeds it. The stalling cases pause for 30 s, a hundred
    // times the limit, so a slow machine does not blur the difference.
    const struct {
        const char* label;
        milliseconds delay;
        milliseconds trickle;
        std::size_t trickle_bytes;
        bool stalls;
    } cases[] = {
        {"silent before the head", milliseconds(30'000), milliseconds(0), 256, true},
        {"a pause past the limit inside the body", milliseconds(0), milliseconds(30'000), 100, true},
        {"slow but steady, longer than the limit in all", milliseconds(200), milliseconds(60), 32,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ReplyPlan plan;
        plan.delay = c.delay;
        plan.trickle = c.trickle;
        plan.trickle_bytes = c.trickle_bytes;
        terminal.set_reply(list_path, plan);
        terminal.set_reply(detail_path, plan);
        if (!c.stalls) {
            EXPECT_EQ(query_all_person(terminal.address(), never_cancelled(), limit).document,
                      normal_list());
            continue;
        }
        for (const bool list : {true, false}) {
            try {
                if (list)
                    (void)query_all_person(terminal.address(), never_cancelled(), limit);
                else
                    (void)query_person(terminal.address(), "p1", never_cancelled(), limit);
                // Reached when the call returns. It records a failure without throwing, so the
                // other call is still tried.
                ADD_FAILURE() << "the call completed";
            } catch (const RegistryError& e) {
                EXPECT_EQ(int(e.kind()), int(FailureKind::Stalled));
                // The error carries the limit that was passed in, and the message gives it in
                // seconds, 300 ms as 0.3 s.
                EXPECT_EQ(e.stall_limit(), limit);
                EXPECT_CONTAINS(e.what(), list ? "list request" : "detail request");
                EXPECT_CONTAINS(e.what(), "the terminal sent no data for 0.3 s");
            }
        }
    }
}

// A cancel from another thread ends a call whose reply never comes; the call
// throws Cancelled, not a failure. A hang here ends at the test's timeout.
TEST_F(RegistryClient, CancelAbortsACallInFlight) {
    ReplyPlan silent;
    silent.delay = std::chrono::seconds(60);
    terminal.set_reply(list_path, silent);
    CancelToken cancel;
    // Waits until the request is on record before cancelling, so the call is in flight and not
    // stopped before it starts.
    std::thread canceller([&] {
        while (terminal.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel.cancel();
    });
    EXPECT_THROW((void)query_all_person(terminal.address(), cancel), Cancelled);
    // EXPECT_THROW swallows the exception, so the join is reached; destroying a thread that is
    // still joinable would end the program.
    canceller.join();
    EXPECT_EQ(requests().size(), 1u);
    // A cancelled token sends nothing at all.
    EXPECT_THROW((void)query_person(terminal.address(), "p1", cancel), Cancelled);
    EXPECT_EQ(requests().size(), 1u);
}

// A cancel wakes a transfer that waits on a silent socket at once. With a
// stall limit of an hour nothing else ends the wait: a call that waited for a
// timer to look at its token would hang until the test's timeout. A cancel
// reaches every wait on its token, whichever thread waits, and no wait on
// another token.
TEST_F(RegistryClient, CancelWakesTheWaitsOnItsTokenOnly) {
    using std::chrono::hours;
    const hours limit(1);
    ReplyPlan silent_head;
    // Twice the stall limit, so neither the reply nor its next piece can end the wait before the
    // limit does.
    silent_head.delay = 2 * limit;
    ReplyPlan silent_body;
    silent_body.trickle = 2 * limit;
    silent_body.trickle_bytes = 50;
    terminal.set_reply(list_path, silent_head);
    terminal.set_reply(detail_path, silent_body);

    CancelToken shared;
    CancelToken other;
    const auto call = [&](bool list, const CancelToken& token) {
        // list is copied because the parameter is gone once call returns, while the new thread
        // still needs it. token refers to the caller's object, and the tokens are declared before
        // the futures, so they outlive them.
        return std::async(std::launch::async, [&, list]() -> std::string {
            try {
                if (list)
                    (void)query_all_person(terminal.address(), token, limit);
                else
                    (void)query_person(terminal.address(), "p1", token, limit);
                return "completed";
            } catch (const Cancelled&) {
                return "cancelled";
            } catch (const std::exception& e) {
                // Returned as text so that a failed comparison shows the cause and not just that
                // the call was not cancelled.
                return e.what();
            }
        });
    };
    auto list_on_shared = call(true, shared);
    auto detail_on_shared = call(false, shared);
    auto list_on_other = call(true, other);
    while (requests().size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Well into the waits: the detail reply's first bytes are out.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    shared.cancel();
    EXPECT_EQ(list_on_shared.get(), "cancelled");
    EXPECT_EQ(detail_on_shared.get(), "cancelled");
    // timeout means the call is still waiting 300 ms after the other token was cancelled, which is
    // the result wanted here.
    EXPECT_EQ(list_on_other.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // Must come before get, which would otherwise block until the stall limit of an hour.
    other.cancel();
    EXPECT_EQ(list_on_other.get(), "cancelled");
    // One request per call: a cancelled call is not sent again.
    EXPECT_EQ(requests().size(), 3u);
}

// A body is received into a buffer sized from its Content-Length; bodies
// without one, in small pieces, or after a redirect whose body was larger must
// arrive whole all the same.
TEST_F(RegistryClient, LargeBodiesArriveWhole) {
    // 3 MiB and 7 bytes, 3145735 in all, so the size is no multiple of the pieces used below.
    const std::string face(3 * 1024 * 1024 + 7, 'A');
    const std::string body = "{\"data\": {\"faces\": [{\"orgimg\": \"" + face + "\"}]}}";
    const json::Value expected = json::parse(body);
    ReplyPlan with_length = with_body(200, body);
    ReplyPlan without_length = with_length;
    without_length.remove_headers.push_back("Content-Length");
    ReplyPlan in_pieces = with_length;
    in_pieces.trickle = std::chrono::milliseconds(1);
    // Six pieces of 524288 bytes make 3145728, so the rest of the body comes in a short seventh.
    in_pieces.trickle_bytes = 512 * 1024;
    ReplyPlan large_hop = sim::redirect(307, "/small");
    // The hop's body is over 3 MiB and the final one a few bytes, so anything left over from the
    // hop would spoil the parsed result.
    large_hop.body = body;
    const struct {
        const char* name;
        ReplyPlan plan;
        json::Value expected;
    } cases[] = {
        {"announced length", with_length, expected},
        {"no Content-Length", without_length, expected},
        {"in pieces", in_pieces, expected},
        {"redirect with a large body, then a small one", large_hop, json::parse("{\"small\": 1}")},
    };
    terminal.set_reply("/small", with_body(200, "{\"small\": 1}"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        terminal.set_reply(detail_path, c.plan);
        EXPECT_EQ(query_person(terminal.address(), "p1"), c.expected);
    }
}

// The export gets the two calls as a pair of callables; this checks that each is bound to the
// right request and passes the address, identifier and token on.
TEST_F(RegistryClient, CallsForTheExport) {
    const RegistryCalls calls = http_registry_calls();
    EXPECT_EQ(calls.query_all_person(terminal.address(), never_cancelled()).document,
              normal_list());
    EXPECT_EQ(*calls.query_person(terminal.address(), "p1", never_cancelled()).find("data"),
              terminal.registry()[0].detail);
}

}  // namespace
}  // namespace brinmoor
