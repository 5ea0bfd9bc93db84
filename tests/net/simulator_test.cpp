// The terminal simulator over real loopback sockets, read with a tiny raw
// client so that the bytes on the wire are seen exactly.


#include <csetjmp>
#include <cstdio>
#include <strings.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <jpeglib.h>
#include <zlib.h>

#include "core/export/registry_api.h"
#include "simulator/terminal_simulator.h"
#include "tests/loopback.h"

namespace sim = brinmoor::sim;
using brinmoor::detail_path;
using brinmoor::test_support::exchange;
using brinmoor::list_path;

namespace {

// Puts the request together by hand, so a test knows the exact bytes and header order. The extra
// headers go between Host and Content-Type, and each must bring its own line end, as in "X-First:
// one\r\n". Content-Length counts bytes, not characters.
std::string post(const std::string& target, const std::string& body, const std::string& extra_headers = "") {
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A reply taken apart by parse_reply. The headers keep their order and spelling from the wire,
// which lets a test compare the whole list.
struct Reply {
    int status = 0;
    sim::HeaderList headers;
    std::string body;

    // Finds the first header of that name in any letter case. A missing header gives nullopt,
    // which differs from a header with an empty value.
    std::optional<std::string> header(const std::string& name) const {
        for (const auto& [n, v] : headers)
            if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
        return std::nullopt;
    }
};

// Splits a raw reply at the first blank line and throws if there is none or the text does not
// start with "HTTP/1.1 ". Content-Length is not consulted: the body is whatever came after the
// blank line, so a reply cut short can still be examined.
Reply parse_reply(const std::string& wire) {
    Reply r;
    const auto end = wire.find("\r\n\r\n");
    if (end == std::string::npos || wire.compare(0, 9, "HTTP/1.1 ") != 0)
        throw std::runtime_error("not an HTTP reply: " + wire.substr(0, 40));
    // The prefix has nine characters, so the three digits start at 9: "HTTP/1.1 302 ..." gives
    // 302.
    r.status = std::stoi(wire.substr(9, 3));
    std::size_t at = wire.find("\r\n") + 2;
    // end is the position of the line end that closes the last header, so after that header at
    // equals end + 2 and the loop stops. Without headers the status line ends at end, and the loop
    // does not run.
    while (at < end + 2) {
        const auto eol = wire.find("\r\n", at);
        const std::string line = wire.substr(at, eol - at);
        const auto colon = line.find(": ");
        r.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        at = eol + 2;
    }
    r.body = wire.substr(end + 4);
    return r;
}

// Unpacks a complete body in one call. window_bits selects the wrapping zlib accepts: 31 for gzip
// (15 + 16), 15 for the zlib wrapper, -15 for raw deflate. The output has room for 1 MiB; a longer
// result, like a truncated or damaged stream, ends in the exception.
std::string inflate_with(const std::string& data, int window_bits) {
    z_stream z{};
    inflateInit2(&z, window_bits);
    std::string out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH says that all the input is there, so anything but Z_STREAM_END means the stream did
    // not end properly.
    const int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    // Frees zlib's state before the check below can throw. The message stays readable, as z.msg
    // points to constant text.
    inflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error(std::string("inflate: ") + (z.msg ? z.msg : "incomplete"));
    return out;
}

// The defaults describe a failed decode, so the error path can return a fresh object.
struct Decoded {
    int width = 0, height = 0;
    bool ok = false;
};

// base has to stay the first member: libjpeg passes back a pointer to it, and the handlers cast
// that pointer to the whole struct to reach jump.
struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Decodes the whole picture with libjpeg; a truncated or damaged file, and
// any warning such as a premature end of data, fail. Holds nothing with a
// destructor, since libjpeg reports errors by longjmp.
Decoded decode_jpeg(const std::string& bytes) {
    jpeg_decompress_struct cinfo;
    JpegErrors err;
    // Fills in the standard handlers, so it has to come before the two replacements below.
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = [](j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); };
    // Negative levels are warnings. By default libjpeg goes on after a premature end and fills in
    // the missing part, which would let half a picture count as decoded.
    err.base.emit_message = [](j_common_ptr info, int level) {
        if (level < 0) std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
    };
    Decoded d;
    // Set before the first libjpeg call that can report an error, since the handlers jump here.
    // The first pass returns 0; a jump returns 1. The branch returns a new Decoded because the
    // value of a local changed after setjmp is not dependable after the jump.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return Decoded{};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The row comes from the decompressor's image pool, so jpeg_destroy_decompress releases it on
    // both paths. It holds one line of width times components samples.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * cinfo.output_components, 1);
    while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, row, 1);
    // Finishing reads on to the end marker and can still raise an error or warning, so ok is set
    // after it.
    jpeg_finish_decompress(&cinfo);
    d.width = static_cast<int>(cinfo.image_width);
    d.height = static_cast<int>(cinfo.image_height);
    d.ok = true;
    jpeg_destroy_decompress(&cinfo);
    return d;
}

// Turns a missing member into an exception that names it, which fails the test instead of
// dereferencing null. The reference points into v, so v must outlive it.
const brinmoor::json::Value& member(const brinmoor::json::Value& v, const char* name) {
    const brinmoor::json::Value* m = v.find(name);
    if (!m) throw std::runtime_error(std::string("missing member ") + name);
    return *m;
}

}  // namespace

// Base64 turns 3 bytes into 4 characters, so a length of 4000 asks for a JPEG of about 3000 bytes.
// From there on the result may differ from the request by at most 8 characters. For 0 and 400 the
// check is just an upper limit on the picture's size.
TEST(SimulatorFaces, AreWholeJpegsNearTheAskedBase64Length) {
    const std::size_t lengths[] = {0, 400, 4000, 20000, 300000};
    for (std::size_t length : lengths) {
        SCOPED_TRACE(length);
        const std::string jpeg = sim::make_face_jpeg(length, 42);
        EXPECT_TRUE(decode_jpeg(jpeg).ok);
        // A JPEG starts with FF D8 and ends with FF D9. Checking the last two bytes shows that no
        // filler follows the end marker.
        EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
        EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
        const std::size_t base64 = sim::encode_base64(jpeg).size();
        if (length >= 4000) {
            EXPECT_LE(base64, length + 8);
            EXPECT_GE(base64 + 8, length);
        } else {
            EXPECT_LE(jpeg.size(), 2000u);  // the smallest picture when less is asked
        }
        // The second argument acts as a seed: the same pair gives the same bytes, another seed
        // gives different ones.
        EXPECT_EQ(sim::make_face_jpeg(length, 42), jpeg);
        EXPECT_NE(sim::make_face_jpeg(length, 43), jpeg);
    }
}

// A JPEG segment takes 2 bytes for its marker and up to 65535 counted by its length field, which
// includes the field's own 2 bytes. One segment can thus add 4 to 65537 bytes. The cases cover
// both ends, a size between them, and 200001, which is more than three full segments hold.
TEST(SimulatorFaces, PaddingReachesTheExactSizeAndKeepsThePicture) {
    struct Case {
        std::size_t pad_to;
    };
    // The unpadded picture is the base for the sizes; the padded ones use the same width, height
    // and seed.
    const std::string plain = sim::make_jpeg(48, 64, 7);
    const Case cases[] = {{plain.size() + 4}, {plain.size() + 1000}, {plain.size() + 65537},
                          {plain.size() + 200001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pad_to);
        const std::string padded = sim::make_jpeg(48, 64, 7, c.pad_to);
        EXPECT_EQ(padded.size(), c.pad_to);
        const Decoded d = decode_jpeg(padded);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.width, 48);
        EXPECT_EQ(d.height, 64);
    }
    // Half a picture must fail, which shows that the decoder used for the checks above does notice
    // missing data.
    EXPECT_FALSE(decode_jpeg(plain.substr(0, plain.size() / 2)).ok);
    // EXPECT_THROW checks the type alone, so an inner try compares the message and throws the
    // exception on for the outer check. A width of 4 is below the lower limit of 8.
    EXPECT_THROW(
        {
            try {
                sim::make_jpeg(4, 64, 1);
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "face JPEG size 4x64 is outside 8..4096");
                throw;
            }
        },
        std::invalid_argument);
}

TEST(SimulatorFaces, DataUrlsDecodeStrictly) {
    const std::string jpeg = sim::make_jpeg(16, 16, 3);
    struct Case {
        std::string text;
        // nullopt means refused. An empty string is a valid result, as for the empty input.
        std::optional<std::string> bytes;
    };
    // The JPEG is accepted with and without the data URL prefix. Refused are a length that is no
    // multiple of four (QUJ), padding before the end (QU=D), a blank inside, and a prefix with
    // another media type.
    const Case cases[] = {
        {sim::jpeg_data_url(jpeg), jpeg},
        {sim::encode_base64(jpeg), jpeg},
        {"", ""},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"QUJ", std::nullopt},
        {"QU=D", std::nullopt},
        {"QU JD", std::nullopt},
        {"data:image/png;base64,QUJD", std::nullopt},
    };
    for (const Case& c : cases) {
        // A data URL holds a whole picture, so the trace shows just its start.
        SCOPED_TRACE(c.text.substr(0, 30));
        EXPECT_EQ(sim::decode_jpeg_data_url(c.text), c.bytes);
    }
}

// The first argument is the number of persons. Changing the last from 5 to 6 changes the data,
// while equal arguments must repeat it exactly; the comparison uses the complete list reply text.
TEST(SimulatorRegistry, GeneratedPersonsAreRealisticAndRepeatable) {
    const sim::Registry registry = sim::generate_registry({30, 1200, 5});
    ASSERT_EQ(registry.size(), 30u);
    EXPECT_EQ(sim::list_reply_body(sim::generate_registry({30, 1200, 5})), sim::list_reply_body(registry));
    EXPECT_NE(sim::list_reply_body(sim::generate_registry({30, 1200, 6})), sim::list_reply_body(registry));

    std::set<std::string> ids;
    // The flags gather over the loop and are checked after it: a feature has to occur in at least
    // one of the 30 persons, not in every one.
    bool ideographic_space = false, several_faces = false, missing_card = false, exponent = false;
    for (const sim::Person& p : registry) {
        ASSERT_TRUE(member(p.record, "personId").is_string());
        ASSERT_TRUE(member(p.record, "userId").is_string());
        ids.insert(p.person_id());
        const auto& name = member(p.detail, "name").as_string();
        EXPECT_EQ(member(p.record, "name").as_string(), name);
        ideographic_space |= name.find("\u3000") != std::string::npos;
        const auto& faces = member(p.detail, "faces").as_array();
        // Fatal, because the loop below uses one index for both arrays.
        ASSERT_EQ(faces.size(), p.faces.size());
        several_faces |= faces.size() > 1;
        for (std::size_t i = 0; i < faces.size(); ++i) {
            EXPECT_EQ(member(faces[i], "orgimg").as_string(), sim::jpeg_data_url(p.faces[i]));
            EXPECT_TRUE(decode_jpeg(p.faces[i]).ok);
        }
        // The card may be absent, but one that is present must have valid.from as a string.
        if (const auto* card = p.record.find("card"))
            EXPECT_TRUE(member(member(*card, "valid"), "from").is_string());
        else
            missing_card = true;
        // Compares the number's source text, not its value. 8.5E-1 and 0.85 are equal as numbers,
        // so a comparison of values could not show that the exponent form occurs.
        exponent |= member(p.record, "similarity").as_number().text == "8.5E-1";
    }
    // A repeated id would make the set smaller than the registry.
    EXPECT_EQ(ids.size(), registry.size());
    EXPECT_TRUE(ideographic_space);
    EXPECT_TRUE(several_faces);
    EXPECT_TRUE(missing_card);
    EXPECT_TRUE(exponent);
}

// GoogleTest builds a new fixture for each test, so reply plans and recorded requests do not carry
// over from one test to the next.
class SimulatorServe : public ::testing::Test {
protected:
    // Three persons for three situations: an id with a quote and a backslash, which JSON must
    // escape; one with two faces; and one without faces whose detail_body replaces the generated
    // detail reply with text that is not JSON.
    static sim::Registry hand_built() {
        sim::Registry r;
        r.push_back(sim::make_person("p\"1\\", "1001", "山田\u3000太郎", {sim::make_jpeg(16, 16, 1)}));
        r.push_back(sim::make_person("p2", "1002", "佐藤", {sim::make_jpeg(16, 16, 2), sim::make_jpeg(16, 16, 3)}));
        r.push_back(sim::make_person("p3", "1003", "x", {}));
        r.back().detail_body = "not json at all";
        return r;
    }
    // Must stay above simulator: members are initialized in the order of declaration, and the
    // simulator is constructed from this registry.
    sim::Registry registry = hand_built();
    sim::TerminalSimulator simulator{registry};
};

TEST_F(SimulatorServe, ServesTheListAndEachDetail) {
    const Reply list = parse_reply(exchange(simulator.port(), post(list_path, brinmoor::list_request_body())));
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.header("Content-Type"), "application/json;charset=UTF-8");
    EXPECT_EQ(list.body, sim::list_reply_body(registry));
    // The comparison above takes its expected text from the simulator's own library, so this
    // literal pins the member order, the spacing and the count of 3 independently.
    EXPECT_EQ(list.body.substr(0, 40), "{\"code\": 0, \"msg\": \"ok\", \"total\": 3, \"da");

    struct Case {
        std::string target, body, expected;
    };
    // The first id goes through escaping in the request and must match again after the simulator
    // has read it. An unknown person and an unreadable body get the same answer.
    const Case cases[] = {
        {detail_path, brinmoor::detail_request_body("p\"1\\"), sim::detail_reply_body(registry[0])},
        {detail_path, brinmoor::detail_request_body("p2"), sim::detail_reply_body(registry[1])},
        {detail_path, brinmoor::detail_request_body("p3"), "not json at all"},
        {detail_path, brinmoor::detail_request_body("nobody"), sim::unknown_person_body()},
        {detail_path, "{garbage", sim::unknown_person_body()},
        // Any prefix in front of the interface path is served alike.
        {std::string("/x") + list_path + "?q=1", "", sim::list_reply_body(registry)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " " + c.body);
        const Reply r = parse_reply(exchange(simulator.port(), post(c.target, c.body)));
        // The status is 200 for an unknown person too; the failure shows in the body.
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, c.expected);
        EXPECT_EQ(r.header("Content-Length"), std::to_string(c.expected.size()));
    }
    // A path that does not end in a known interface gets a real 404, with the path repeated in the
    // message.
    const Reply unknown = parse_reply(exchange(simulator.port(), post("/api/v2/other", "")));
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, "{\"code\": 404, \"msg\": \"no such interface: /api/v2/other\", \"data\": null}");
}

TEST_F(SimulatorServe, RecordsEveryRequestAsSent) {
    // The two extra headers land between Host and Content-Type, which explains the order expected
    // below. The body {"k": 1} has 8 bytes.
    exchange(simulator.port(), post(std::string("/x") + list_path + "?a=b", "{\"k\": 1}", "X-First: one\r\ncookie: c=1\r\n"));
    exchange(simulator.port(), "GET /hop/1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // auto makes a copy here, so the list stays as it was when the simulator's record is cleared.
    const auto requests = simulator.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, std::string("/x") + list_path + "?a=b");
    // path() leaves out the query, while target keeps it.
    EXPECT_EQ(requests[0].path(), std::string("/x") + list_path);
    EXPECT_EQ(requests[0].body, "{\"k\": 1}");
    // Names are recorded with the letter case they were sent in, such as the lower-case cookie;
    // the lookup with "COOKIE" below ignores case.
    const sim::HeaderList expected = {{"Host", "127.0.0.1"},
                                      {"X-First", "one"},
                                      {"cookie", "c=1"},
                                      {"Content-Type", "application/json"},
                                      {"Content-Length", "8"}};
    EXPECT_EQ(requests[0].headers, expected);
    EXPECT_EQ(requests[0].header("COOKIE"), "c=1");
    EXPECT_FALSE(requests[0].tls);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[1].header("Content-Type"), std::nullopt);
    simulator.clear_requests();
    EXPECT_TRUE(simulator.requests().empty());
}

// Each plan changes one aspect of the normal list reply, and the complete header list is compared,
// so a header that is added, lost or moved fails the test as well.
TEST_F(SimulatorServe, PlansChangeTheReplyOnTheWire) {
    const std::string list_body = sim::list_reply_body(registry);
    const std::string japanese = "{\"name\": \"山田\u3000太郎\"}";
    sim::ReplyPlan redirect_with_cookie = sim::redirect(302, "/next");
    redirect_with_cookie.headers.emplace_back("Set-Cookie", "session=1; Path=/");
    sim::ReplyPlan no_type;
    // The lower-case name removes "Content-Type", so the match ignores letter case.
    no_type.remove_headers = {"content-type"};
    sim::ReplyPlan new_type;
    // A header that the reply already has is replaced in its place. A new one, like
    // Content-Encoding further down, is appended after Connection.
    new_type.headers = {{"Content-Type", "text/html"}};
    new_type.body = "<html>";
    sim::ReplyPlan sjis;
    sjis.body = japanese;
    // The charset changes both sides of the reply: the body is converted and the Content-Type
    // names it.
    sjis.charset = "Shift_JIS";
    sim::ReplyPlan br;
    // This just announces a coding; the body goes out unchanged.
    br.headers = {{"Content-Encoding", "br"}};
    sim::ReplyPlan bare500;
    bare500.status = 500;
    // An empty body is a value of its own and sends nothing. json500 leaves body unset and so
    // keeps the normal one.
    bare500.body = "";
    sim::ReplyPlan json500;
    json500.status = 500;
    sim::ReplyPlan slow;
    // The delays are not measured. The case shows that a reply sent in small pieces still arrives
    // whole and with the same headers.
    slow.delay = std::chrono::milliseconds(50);
    slow.trickle = std::chrono::milliseconds(2);
    slow.trickle_bytes = 7;

    struct Case {
        const char* name;
        sim::ReplyPlan plan;
        int status;
        sim::HeaderList headers;  // exactly these, in this order
        std::string body;
    };
    const auto size = [](const std::string& s) { return std::to_string(s.size()); };
    const std::string sjis_bytes = sim::encode_text(japanese, "Shift_JIS");
    // The 204 row has no Content-Length, unlike the other replies without a body, which announce
    // 0.
    const Case cases[] = {
        {"redirect with cookie", redirect_with_cookie, 302,
         {{"Content-Type", "application/json;charset=UTF-8"}, {"Content-Length", "0"}, {"Connection", "close"},
          {"Location", "/next"}, {"Set-Cookie", "session=1; Path=/"}},
         ""},
        {"redirect without location", sim::redirect(307, std::nullopt), 307,
         {{"Content-Type", "application/json;charset=UTF-8"}, {"Content-Length", "0"}, {"Connection", "close"}},
         ""},
        {"no content type", no_type, 200, {{"Content-Length", size(list_body)}, {"Connection", "close"}}, list_body},
        {"other content type", new_type, 200,
         {{"Content-Type", "text/html"}, {"Content-Length", "6"}, {"Connection", "close"}}, "<html>"},
        {"Shift_JIS", sjis, 200,
         {{"Content-Type", "application/json;charset=Shift_JIS"}, {"Content-Length", size(sjis_bytes)},
          {"Connection", "close"}},
         sjis_bytes},
        {"unknown coding announced", br, 200,
         {{"Content-Type", "application/json;charset=UTF-8"}, {"Content-Length", size(list_body)},
          {"Connection", "close"}, {"Content-Encoding", "br"}},
         list_body},
        {"500 without body", bare500, 500,
         {{"Content-Type", "application/json;charset=UTF-8"}, {"Content-Length", "0"}, {"Connection", "close"}},
         ""},
        {"500 with the normal body", json500, 500,
         {{"Content-Type", "application/json;charset=UTF-8"}, {"Content-Length", size(list_body)},
          {"Connection", "close"}},
         list_body},
        {"204", sim::ReplyPlan{.status = 204}, 204,
         {{"Content-Type", "application/json;charset=UTF-8"}, {"Connection", "close"}}, ""},
        {"slow and trickled", slow, 200,
         {{"Content-Type", "application/json;charset=UTF-8"}, {"Content-Length", size(list_body)},
          {"Connection", "close"}},
         list_body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the place of the plan from the round before, so no clearing is needed between the
        // cases.
        simulator.set_reply(list_path, c.plan);
        const Reply r = parse_reply(exchange(simulator.port(), post(list_path, "{}")));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.headers, c.headers);
        EXPECT_EQ(r.body, c.body);
    }
    // The expected body was made with encode_text, so the literal bytes check that conversion on
    // its own.
    EXPECT_EQ(sjis_bytes, "{\"name\": \"\x8E\x52\x93\x63\x81\x40\x91\xBE\x98\x59\"}");
}

TEST_F(SimulatorServe, CompressesCutsAndBreaksTheExchange) {
    const std::string list_body = sim::list_reply_body(registry);
    struct Case {
        sim::Coding coding;
        int window_bits;
        const char* encoding;
    };
    // The window bits tell inflate_with which wrapping to expect. Both deflate forms are announced
    // by the same name, so a client cannot tell them apart from the header.
    const Case codings[] = {{sim::Coding::Gzip, 31, "gzip"},
                            {sim::Coding::Deflate, 15, "deflate"},
                            {sim::Coding::RawDeflate, -15, "deflate"}};
    // After the right wrapping, a wrong one is tried: 15 for gzip, 31 for both deflate forms. The
    // trace includes the window bits because "deflate" occurs twice.
    for (const Case& c : codings) {
        SCOPED_TRACE(c.encoding + std::to_string(c.window_bits));
        simulator.set_reply(list_path, sim::ReplyPlan{.coding = c.coding});
        const Reply r = parse_reply(exchange(simulator.port(), post(list_path, "{}")));
        EXPECT_EQ(r.header("Content-Encoding"), c.encoding);
        // The length is that of the compressed bytes, not of the text inside.
        EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
        EXPECT_EQ(inflate_with(r.body, c.window_bits), list_body);
        // Each wrapping is only readable as itself.
        EXPECT_THROW(inflate_with(r.body, c.window_bits == 31 ? 15 : 31), std::runtime_error);
    }

    simulator.set_reply(list_path, sim::ReplyPlan{.coding = sim::Coding::CorruptGzip});
    const Reply corrupt = parse_reply(exchange(simulator.port(), post(list_path, "{}")));
    EXPECT_EQ(corrupt.header("Content-Encoding"), "gzip");
    // The gzip signature and the method byte are intact, so the body passes as gzip at first and
    // fails when its data is unpacked.
    EXPECT_EQ(corrupt.body.substr(0, 3), "\x1F\x8B\x08");
    // Caught by hand so that the message can be compared; inflating without an error is reported
    // as a failure.
    try {
        inflate_with(corrupt.body, 31);
        ADD_FAILURE() << "the corrupt gzip body inflated";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "inflate: invalid block type");
    }

    // Content-Length still promises the full body while 10 bytes arrive, which is how a broken
    // connection looks to a client.
    simulator.set_reply(list_path, sim::ReplyPlan{.cut_after = 10});
    const Reply cut = parse_reply(exchange(simulator.port(), post(list_path, "{}")));
    EXPECT_EQ(cut.header("Content-Length"), std::to_string(list_body.size()));
    EXPECT_EQ(cut.body, list_body.substr(0, 10));

    const std::string garbage = "SSH-2.0-OpenSSH_9.2\r\n\x01\x02";
    // not_http replaces the whole reply, status line included. The raw bytes are compared because
    // parse_reply would throw on them.
    simulator.set_reply(list_path, sim::ReplyPlan{.not_http = garbage});
    EXPECT_EQ(exchange(simulator.port(), post(list_path, "{}")), garbage);
    // An empty not_http is still a plan: the connection yields no bytes at all instead of the
    // normal reply.
    simulator.set_reply(list_path, sim::ReplyPlan{.not_http = ""});
    EXPECT_EQ(exchange(simulator.port(), post(list_path, "{}")), "");

    // The other path is untouched, and clearing restores the normal reply.
    EXPECT_EQ(parse_reply(exchange(simulator.port(), post(detail_path, "{\"personId\": \"p2\"}"))).body,
              sim::detail_reply_body(registry[1]));
    simulator.clear_replies();
    EXPECT_EQ(parse_reply(exchange(simulator.port(), post(list_path, "{}"))).body, list_body);
}

// With both plans set, p2 gets 500 from its own and p3 falls back to the 503 of the path. Neither
// plan sets a body, so each person's usual detail text is sent.
TEST_F(SimulatorServe, PersonPlansWinOverThePathPlan) {
    simulator.set_reply(detail_path, sim::ReplyPlan{.status = 503});
    simulator.set_detail_reply("p2", sim::ReplyPlan{.status = 500});
    const Reply p2 = parse_reply(exchange(simulator.port(), post(detail_path, "{\"personId\": \"p2\"}")));
    EXPECT_EQ(p2.status, 500);
    EXPECT_EQ(p2.body, sim::detail_reply_body(registry[1]));
    const Reply other = parse_reply(exchange(simulator.port(), post(detail_path, "{\"personId\": \"p3\"}")));
    EXPECT_EQ(other.status, 503);
    EXPECT_EQ(other.body, "not json at all");
}

TEST_F(SimulatorServe, RedirectChainsLeadToTheTarget) {
    struct Case {
        sim::LocationForm form;
        std::string prefix;  // in front of each Location's path
    };
    const std::string here = "127.0.0.1:" + std::to_string(simulator.port());
    // The forms differ in what stands before the path. Even the ftp form names this simulator's
    // address.
    const Case cases[] = {{sim::LocationForm::Relative, ""},
                          {sim::LocationForm::Absolute, "http://" + here},
                          {sim::LocationForm::OtherScheme, "ftp://" + here}};
    // The final path is the list path behind a prefix, which the simulator serves like the plain
    // one, so the chain can end in a normal list reply.
    const std::string target = std::string("/moved") + list_path;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        // Removes the redirects planned for the form before.
        simulator.clear_replies();
        sim::plan_redirect_chain(simulator, list_path, target, 3, 308, c.form);
        std::string path = list_path;
        // Three redirects: from the list path to /hop/1, to /hop/2, to the target. c_str() gives
        // the list elements one common type, which the braces need.
        for (const std::string next : {"/hop/1", "/hop/2", target.c_str()}) {
            const Reply r = parse_reply(exchange(simulator.port(), post(path, "{}")));
            EXPECT_EQ(r.status, 308);
            EXPECT_EQ(r.header("Location"), c.prefix + next);
            // Goes on with the bare path instead of the Location, so the ftp form can be walked
            // through over plain HTTP too.
            path = next;
        }
        const Reply end = parse_reply(exchange(simulator.port(), post(path, "{}")));
        EXPECT_EQ(end.status, 200);
        EXPECT_EQ(end.body, sim::list_reply_body(registry));
    }
    // A chain of one redirect whose reply has the status but no Location header.
    sim::plan_redirect_chain(simulator, list_path, target, 1, 301, sim::LocationForm::Missing);
    const Reply missing = parse_reply(exchange(simulator.port(), post(list_path, "{}")));
    EXPECT_EQ(missing.status, 301);
    EXPECT_EQ(missing.header("Location"), std::nullopt);
    // The fixture's simulator was started without HTTPS, so asking it for an https location has to
    // throw.
    EXPECT_THROW(simulator.location("/x", sim::LocationForm::Https), sim::SimulatorError);
}

TEST(SimulatorTls, ServesWithItsOwnCertificateOnly) {
    sim::Registry registry{sim::make_person("p1", "1001", "森", {sim::make_jpeg(16, 16, 1)})};
    // HTTPS has to be asked for, so this test starts its own simulator instead of using the
    // fixture.
    sim::TerminalSimulator simulator(registry, {.https = true});
    ASSERT_NE(simulator.https_port(), 0);
    EXPECT_EQ(simulator.location("/a", sim::LocationForm::Https),
              "https://127.0.0.1:" + std::to_string(simulator.https_port()) + "/a");

    // The process id keeps test processes that run at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("brinmoor-sim-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto pem = dir / "terminal.pem";
    // The stream is a temporary that closes at the end of this statement, so the certificate is
    // completely written before the client reads it.
    std::ofstream(pem) << simulator.certificate_pem();

    httplib::SSLClient trusting("127.0.0.1", simulator.https_port());
    trusting.set_ca_cert_path(pem.string());
    trusting.enable_server_certificate_verification(true);
    const auto ok = trusting.Post(list_path, "{}", "application/json");
    // Fatal, because the result is dereferenced below.
    ASSERT_TRUE(ok) << httplib::to_string(ok.error());
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, sim::list_reply_body(registry));

    // This client is not given the certificate, so verification must stop the connection before a
    // request is sent.
    httplib::SSLClient untrusting("127.0.0.1", simulator.https_port());
    untrusting.enable_server_certificate_verification(true);
    const auto refused = untrusting.Post(list_path, "{}", "application/json");
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);

    const auto requests = simulator.requests();
    // Two posts but one recorded request: the refused one did not get as far as HTTP.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].tls);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    std::filesystem::remove_all(dir);
}

TEST(SimulatorRegistryFile, LoadsPersonsAndNamesWhatIsWrong) {
    const auto dir = std::filesystem::temp_directory_path() / ("brinmoor-reg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string jpeg = sim::make_jpeg(16, 16, 9);
    // Writes in binary mode, so the bytes reach the disk unchanged, and closes the stream before
    // returning the path.
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    };
    // The second face is not valid base64. It loads as an empty entry instead of failing the
    // registry, so the faces keep their positions.
    const auto good = write("good.json", "{\"persons\": [{\"record\": {\"personId\": \"a\", \"userId\": \"7\"}, "
                                         "\"detail\": {\"name\": \"林\", \"faces\": [{\"orgimg\": \"" +
                                             sim::jpeg_data_url(jpeg) + "\"}, {\"orgimg\": \"%%\"}]}}]}");
    const sim::Registry loaded = sim::load_registry(good);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].person_id(), "a");
    EXPECT_EQ(loaded[0].faces, (std::vector<std::string>{jpeg, ""}));

    struct Case {
        std::string file, text, message;
    };
    // One case for each level: text that is not JSON, JSON of the wrong shape, and a person
    // without a needed member. Persons are counted from 0 in the message.
    const Case cases[] = {
        {"broken.json", "{\"persons\": [", "not JSON at line 1"},
        {"shape.json", "[]", "expected an object with the array \"persons\""},
        {"person.json", "{\"persons\": [{\"record\": {}}]}", "person 0 needs the members \"record\" and \"detail\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = write(c.file, c.text);
        try {
            sim::load_registry(path);
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            // Looks for the text inside the message, so further detail may follow it, but the path
            // and the reason must stand together.
            EXPECT_NE(std::string(e.what()).find("registry file " + path.string() + ": " + c.message),
                      std::string::npos)
                << e.what();
        }
    }
    try {
        sim::load_registry(dir / "absent.json");
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        // For a file that cannot be opened the complete message is fixed, so it is compared as a
        // whole.
        EXPECT_EQ(std::string(e.what()), "registry file " + (dir / "absent.json").string() + ": cannot be opened");
    }
    std::filesystem::remove_all(dir);
}
