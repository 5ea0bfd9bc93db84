// The per-reply work of an export beside a memcpy of the same bytes: the JSON
// reader on a detail reply with a 200 KB face and on a list of 10,000 records,
// the reading of a reply body as text, and the Base64 decoding of a face.
// Prints its figures; it neither passes nor fails.

#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "core/json/json.h"
#include "core/text/base64.h"
#include "net/reply_text.h"

namespace {

using namespace brinmoor::bench;
namespace json = brinmoor::json;

constexpr std::size_t face_chars = 200 * 1024;

void json_reader() {
    for (const auto& [title, text] :
         {std::pair{std::string("JSON reader, detail reply with a 200 KB face"),
                    detail_reply(face_chars)},
          std::pair{std::string("JSON reader, list reply of 10,000 records"),
                    list_reply(10'000)}}) {
        std::string copy(text.size(), '\0');
        report(title + " (" + std::to_string(text.size()) + " bytes)",
               {{"memcpy of the text", [&] { copy_bytes(copy, text); }, text.size()},
                {"copy into a new string",
                 [&] {
                     const std::string fresh = text;
                     keep(fresh.data());
                 },
                 text.size()},
                {"json::parse",
                 [&] {
                     const json::Value v = json::parse(text);
                     keep(&v);
                 },
                 text.size()}});
    }
}

void reply_text() {
    // The ASCII body a terminal sends, as the simulator announces it and with
    // the two other headers that still read it as UTF-8.
    const std::string text = detail_reply(face_chars);
    std::string copy(text.size(), '\0');
    std::string body = text;
    const char* const where = body.data();
    bool moved = true;
    auto decode_as = [&](const char* content_type) {
        return [&, content_type] {
            body = brinmoor::decode_reply_text(content_type, std::move(body));
            moved = moved && body.data() == where;
            keep(body.data());
        };
    };
    report("reply text of a " + std::to_string(text.size()) + "-byte ASCII body",
           {{"memcpy of the body", [&] { copy_bytes(copy, text); }, text.size()},
            {"charset=UTF-8", decode_as("application/json;charset=UTF-8"), text.size()},
            {"application/json, no charset", decode_as("application/json"), text.size()},
            {"no Content-Type (detected)", decode_as(""), text.size()}});
    std::printf("body moved through without a copy: %s\n", moved ? "yes" : "NO");
}

void base64() {
    const std::string plain = base64_text(face_chars);
    const std::string broken = with_line_breaks(plain);
    std::string copy(plain.size(), '\0');
    report("Base64 decoding of " + std::to_string(plain.size()) + " characters of face text",
           {{"memcpy of the text", [&] { copy_bytes(copy, plain); }, plain.size()},
            {"decode_base64",
             [&] {
                 const std::string bytes = brinmoor::decode_base64(plain);
                 keep(bytes.data());
             },
             plain.size()},
            {"decode_base64, CR LF every 76",
             [&] {
                 const std::string bytes = brinmoor::decode_base64(broken);
                 keep(bytes.data());
             },
             broken.size()}});
}

}  // namespace

int main() {
    json_reader();
    reply_text();
    base64();
    return 0;
}
