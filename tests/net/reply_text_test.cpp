/*
 * Feeds reply bodies in several charsets to decode_reply_text and expects UTF-8 back, and checks
 * the offsets that first_invalid_utf8 reports. One name is held as UTF-8, Shift_JIS and EUC-JP
 * bytes, so a row can pass one encoding in and compare with another. The tables run in loops under
 * a trace with non-fatal checks, so a failing row is named and the rows after it still run. The
 * last test compares buffer addresses as well as text, because a copy would give equal text.
 */
#include "net/reply_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/utf8_text.h"

namespace brinmoor {
namespace {

// The same two characters take three bytes each here and two each in the Shift_JIS and EUC-JP
// strings. Hex escapes keep the bytes independent of the encoding this source is compiled with.
const std::string yamada_utf8 = "\xE5\xB1\xB1\xE7\x94\xB0";  // 山田
const std::string yamada_sjis = "\x8E\x52\x93\x63";
const std::string yamada_eucjp = "\xBB\xB3\xC5\xC4";
// U+FFFD in UTF-8. One bad input byte can thus grow into three output bytes.
const std::string replacement = "\xEF\xBF\xBD";
// {"name": "山田　太郎", "memo": "こんにちは。今日はいい天気ですね。登録情報をダウンロードします。"}
const std::string sjis_document =
    "\x7B\x22\x6E\x61\x6D\x65\x22\x3A\x20\x22\x8E\x52\x93\x63\x81\x40\x91\xBE\x98\x59\x22\x2C"
    "\x20\x22\x6D\x65\x6D\x6F\x22\x3A\x20\x22\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x42"
    "\x8D\xA1\x93\xFA\x82\xCD\x82\xA2\x82\xA2\x93\x56\x8B\x43\x82\xC5\x82\xB7\x82\xCB\x81\x42"
    "\x93\x6F\x98\x5E\x8F\xEE\x95\xF1\x82\xF0\x83\x5F\x83\x45\x83\x93\x83\x8D\x81\x5B\x83\x68"
    "\x82\xB5\x82\xDC\x82\xB7\x81\x42\x22\x7D";
// The same text as sjis_document, so it is the expected result when the charset has to be detected
// from the bytes. The ideographic space, for example, is 81 40 there and E3 80 80 here.
const std::string utf8_document =
    "{\"name\": \"\xE5\xB1\xB1\xE7\x94\xB0\xE3\x80\x80\xE5\xA4\xAA\xE9\x83\x8E\", \"memo\": "
    "\"\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE3\x80\x82\xE4\xBB\x8A"
    "\xE6\x97\xA5\xE3\x81\xAF\xE3\x81\x84\xE3\x81\x84\xE5\xA4\xA9\xE6\xB0\x97\xE3\x81\xA7"
    "\xE3\x81\x99\xE3\x81\xAD\xE3\x80\x82\xE7\x99\xBB\xE9\x8C\xB2\xE6\x83\x85\xE5\xA0\xB1"
    "\xE3\x82\x92\xE3\x83\x80\xE3\x82\xA6\xE3\x83\xB3\xE3\x83\xAD\xE3\x83\xBC\xE3\x83\x89"
    "\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\"}";

struct TextCase {
    const char* name;
    // The whole header value, parameters included; an empty string stands for a reply without a
    // content type.
    std::string content_type;
    std::string body;
    std::string expected;
};

TEST(DecodeReplyText, ChoosesTheCharset) {
    // The UTF-16 bodies give their length because they contain NUL bytes, where a plain literal
    // would stop: 7B 00 7D 00 is "{}" in little-endian order, and FF FE in front makes 6 bytes.
    // The split "a\xFF" "b" keeps the b out of the hex escape. In Latin-1 each byte is one
    // character, so E3 81 82 becomes three two-byte characters. In the EUC-JP pair A1 21 just the
    // lead byte is replaced, and 21 is read again as "!".
    const TextCase cases[] = {
        // The charset parameter wins, in any letter case, without blanks and quotes.
        {"utf-8 named", "application/json;charset=UTF-8", yamada_utf8, yamada_utf8},
        {"parameter case and quotes", "application/json; CharSet = \"Shift_JIS\" ", yamada_sjis,
         yamada_utf8},
        {"single quotes", "text/plain; charset='euc-jp'", yamada_eucjp, yamada_utf8},
        {"alias", "application/json; charset=sjis", yamada_sjis, yamada_utf8},
        {"latin-1 named", "application/json; charset=ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
        {"charset beats text", "text/html; charset=utf-8", yamada_utf8, yamada_utf8},
        {"last charset counts", "text/plain; charset=latin1; charset=utf-8", yamada_utf8,
         yamada_utf8},
        {"ascii named", "application/json; charset=us-ascii", "a\xE9", "a" + replacement},
        {"utf-16", "application/json; charset=utf-16le", std::string("{\0}\0", 4), "{}"},
        {"utf-16 takes its BOM", "application/json; charset=utf-16",
         std::string("\xFF\xFE{\0}\0", 6), "{}"},
        // An unsupported or empty name reads as UTF-8.
        {"unsupported", "application/json; charset=no-such-charset", yamada_utf8, yamada_utf8},
        {"empty name", "application/json; charset=", yamada_utf8, yamada_utf8},
        {"unsupported, bad byte", "text/plain; charset=\"x-unknown\"", "a\xFF", "a" + replacement},
        // Without a charset: "text" in the media type reads ISO-8859-1 ...
        {"text", "text/plain", "caf\xE9", "caf\xC3\xA9"},
        {"text reads UTF-8 bytes as latin-1", "text/html", "\xE3\x81\x82",
         "\xC3\xA3\xC2\x81\xC2\x82"},
        {"text anywhere in the media type", "application/context+json", "\xE9", "\xC3\xA9"},
        // ... "application/json" UTF-8 ...
        {"json", "application/json", yamada_utf8, yamada_utf8},
        {"json with other parameter", "application/json; q=text", yamada_utf8, yamada_utf8},
        {"json, bad byte", "application/json", "\"\xFF\"", "\"" + replacement + "\""},
        // ... and the tests are case-sensitive and look at the media type only.
        {"Text is not text", "Text/Plain", yamada_utf8, yamada_utf8},
        {"parameter is not media type", "application/octet-stream; x=text", yamada_utf8,
         yamada_utf8},
        // Anything else by detection.
        {"no content type, ascii", "", "{\"a\": 1}", "{\"a\": 1}"},
        {"no content type, utf-8", "", utf8_document, utf8_document},
        {"no content type, shift_jis", "", sjis_document, utf8_document},
        {"other type, shift_jis", "application/octet-stream", sjis_document, utf8_document},
        // A byte order mark is kept, so the JSON reader refuses it.
        {"BOM kept", "application/json;charset=utf-8", "\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},
        // Bad bytes in a multi-byte charset become U+FFFD, never U+001A.
        {"shift_jis cut", "application/json; charset=Shift_JIS", yamada_sjis + "\x82",
         yamada_utf8 + replacement},
        {"shift_jis bad byte", "application/json; charset=Shift_JIS", "a\xFF" "b",
         "a" + replacement + "b"},
        {"euc-jp bad pair", "application/json; charset=EUC-JP", "\xA1\x21" "a",
         replacement + "!a"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": Content-Type \"" + c.content_type + "\"");
        EXPECT_EQ(decode_reply_text(c.content_type, c.body), c.expected);
    }
}

// A cut sequence that began correctly counts as one error: F0 9F 98 gives a single U+FFFD. Where
// the second byte already rules the sequence out, as in ED A0 80, each byte is replaced by itself,
// giving three. A valid byte after a cut sequence, like the A after E3 81, must survive.
TEST(DecodeReplyText, RepairsEachIllFormedSubsequence) {
    struct Case {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"a\xF0\x9F\x98", "a" + replacement},                  // cut four-byte sequence
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},              // U+1F600 is fine
        {"\xED\xA0\x80", replacement + replacement + replacement},  // a surrogate
        {"\xC0\xAF", replacement + replacement},                // overlong
        {"\xE0\x80\x80", replacement + replacement + replacement},
        {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},  // > U+10FFFF
        {"\xE3\x81" "A", replacement + "A"},
        {"\x80\x80", replacement + replacement},
        {"\xF5" "a\xFF", replacement + "a" + replacement},
    };
    for (const Case& c : cases) {
        // PrintToString escapes unprintable bytes, so the trace stays readable for broken input.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // The content type names no charset, so the JSON default of UTF-8 applies.
        EXPECT_EQ(decode_reply_text("application/json", c.bytes), c.expected);
    }
}

// The result is a byte offset, or npos for valid or empty text. In the fourth case a three-byte
// character fills offsets 31 to 33 and 40 letters follow, so the stray 80 sits at 74. A lead byte
// cut off by the end of the text is reported at its own place, 8 in the fifth case.
TEST(FirstInvalidUtf8, FindsTheFirstBadByteAcrossBlocks) {
    const std::string ascii(70, 'a');
    struct Case {
        std::string text;
        std::size_t expected;
    } cases[] = {
        {ascii, std::string_view::npos},
        {"", std::string_view::npos},
        {ascii.substr(0, 37) + "\xFF" + ascii, 37},
        {ascii.substr(0, 31) + "\xE3\x81\x82" + ascii.substr(0, 40) + "\x80", 31 + 3 + 40},
        {ascii.substr(0, 8) + "\xC3", 8},
        {ascii + "\xE3\x81\x82", std::string_view::npos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(first_invalid_utf8(c.text), c.expected);
    }
}

// A valid UTF-8 body read as UTF-8 keeps its buffer: no conversion, no copy.
TEST(DecodeReplyText, MovesValidUtf8ThroughUntouched) {
    // Four ways to arrive at UTF-8: a named charset, the JSON default, an alias and detection.
    for (const char* content_type : {"application/json;charset=UTF-8", "application/json",
                                     "application/json; charset=utf8", ""}) {
        SCOPED_TRACE(content_type);
        // The body is far longer than a string's internal buffer, so its bytes are on the heap and
        // a move can hand over the same address.
        std::string body = std::string(5000, 'x') + utf8_document;
        // Taken before the move and used for its address; comparing two char pointers compares
        // where they point, not the characters.
        const char* buffer = body.data();
        const std::string text = decode_reply_text(content_type, std::move(body));
        EXPECT_EQ(text.data(), buffer);
        // The expected text is built anew, since body has been moved from.
        EXPECT_EQ(text, std::string(5000, 'x') + utf8_document);
    }
}

}  // namespace
}  // namespace brinmoor
