/*
 * Checks the Base64 decoder and encoder against results that do not come from the code under test.
 * Literal tables fix the lenient rules and the exact error texts, and both decoding functions are
 * held to the first of them. For longer inputs, sample_bytes() makes the bytes and the local
 * encode() turns them into text, which is then broken up with characters the decoder has to skip.
 * The last test compares encode_base64 with known vectors before using it in a round trip.
 */
#include "core/text/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brinmoor {
namespace {

// Standard Base64 with "=" padding, to make inputs from known bytes.
std::string encode(const std::string& bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Three bytes make 24 bits, read out as four indexes of 6 bits. "Man" is 0x4D616E, which gives
    // 19, 22, 5 and 46, so "TWFu".
    for (; i + 3 <= bytes.size(); i += 3) {
        // Through unsigned char first: where char is signed, a byte from 0x80 up would otherwise
        // be sign-extended and spoil the bits of its neighbours.
        const auto x = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out += alphabet[(x >> shift) & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        // The missing bytes count as zero bits. "M" gives the indexes 19 and 16, so "TQ=="; "Ma"
        // gives 19, 22 and 4, so "TWE=".
        std::uint32_t x = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) x |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += alphabet[(x >> 18) & 63];
        out += alphabet[(x >> 12) & 63];
        out += rest == 2 ? alphabet[(x >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Bytes that cover every value and do not repeat in step with groups of three.
std::string sample_bytes(std::size_t n) {
    std::string bytes(n, '\0');
    // A fixed start value, so every run and every call gives the same bytes, and a shorter sample
    // is the beginning of a longer one.
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat soon: its lowest
        // byte has a period of at most 256.
        b = static_cast<char>(x >> 16);
    }
    return bytes;
}

// Either `bytes` or `error` is compared, never both. An empty string in `bytes` is an expected
// empty result, which differs from nullopt.
struct DecodeCase {
    const char* label;
    std::string text;
    std::optional<std::string> bytes;  // nullopt: the error below
    std::string error;
};

TEST(DecodeBase64, FollowsTheLenientRules) {
    // What "=" does depends on how many characters the open group has. After none or one it is
    // skipped; after two it ends the data only if a second "=" comes before the next data
    // character; after three it ends the data at once. An error's offset is that of the open
    // group's first character in the whole text: in "TWFu\r\nTW" it is 6, as the line break
    // counts.
    const std::vector<DecodeCase> cases = {
        {"empty text", "", "", ""},
        {"one group", "TWFu", "Man", ""},
        {"two bytes, one pad", "TWE=", "Ma", ""},
        {"one byte, two pads", "TQ==", "M", ""},
        {"= before a group is skipped", "=TWFu", "Man", ""},
        {"= after one character is skipped", "T=WFu", "Man", ""},
        {"= after two, then a data character: skipped", "TW=Fu", "Man", ""},
        {"= after two, a second = after skipped characters ends", "TW=\r\n =TWFu", "M", ""},
        {"= after two, data character between: the next = ends", "TW=A=TWFu", std::string("M\x60"), ""},
        {"= after three ends the data", "TWF=u", "Ma", ""},
        {"data after the end is ignored", "TQ==TWFu", "M", ""},
        {"line breaks, blanks and punctuation are skipped", " T\tW:F;u,\r\n-_.", "Man", ""},
        {"url-safe characters are not the alphabet", "T-W_Fu", "Man", ""},
        {"bits beyond the last byte are ignored (one byte)", "TR==", "M", ""},
        {"bits beyond the last byte are ignored (two bytes)", "TWF=", "Ma", ""},
        {"padding only", "====", "", ""},
        {"skipped characters only", "\r\n \t", "", ""},
        {"one character left", "T", std::nullopt,
         "Base64 text ends inside a group: 1 data character from offset 0 on, and no padding ends them"},
        {"one character after a full group", "TWFuT", std::nullopt,
         "Base64 text ends inside a group: 1 data character from offset 4 on, and no padding ends them"},
        {"two characters", "TWFu\r\nTW", std::nullopt,
         "Base64 text ends inside a group: 2 data characters from offset 6 on, and no padding ends them"},
        {"three characters", "TWE", std::nullopt,
         "Base64 text ends inside a group: 3 data characters from offset 0 on, and no padding ends them"},
        {"a lone = after two does not end", "TW=", std::nullopt,
         "Base64 text ends inside a group: 2 data characters from offset 0 on, and no padding ends them"},
        {"= after one never ends", "T===", std::nullopt,
         "Base64 text ends inside a group: 1 data character from offset 0 on, and no padding ends them"},
        {"non-ASCII inside the data", "TW\xC3\xA9" "Fu", std::nullopt,
         "Base64 text holds the non-ASCII byte 0xC3 at offset 2"},
        {"non-ASCII after the end of the data", "TQ==\xE3\x80\x80", std::nullopt,
         "Base64 text holds the non-ASCII byte 0xE3 at offset 4"},
        {"non-ASCII in a long run of data", std::string(100, 'A') + "\x80" + "AAA", std::nullopt,
         "Base64 text holds the non-ASCII byte 0x80 at offset 100"},
        {"non-ASCII is found before an unfinished group", "T\xFF", std::nullopt,
         "Base64 text holds the non-ASCII byte 0xFF at offset 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.bytes) {
            EXPECT_EQ(decode_base64(c.text), *c.bytes);
            // The buffer that no zeroing precedes holds the same bytes.
            EXPECT_EQ(decode_base64_bytes(c.text).view(), *c.bytes);
            continue;
        }
        // A try block and not EXPECT_THROW, since the message is compared too; ADD_FAILURE catches
        // a decoder that returns normally.
        try {
            const std::string bytes = decode_base64(c.text);
            ADD_FAILURE() << "decoded " << bytes.size() << " bytes";
        } catch (const Base64Error& e) {
            EXPECT_EQ(e.what(), c.error);
        }
        EXPECT_THROW((void)decode_base64_bytes(c.text), Base64Error);
    }
}

// Another data URL header is read as data: "data:image/png;base64," holds 19
// alphabet characters (dataimage/pngbase64), which leave every later group out of
// step by three, so the picture's own text can never finish a group, whatever its
// padding.
TEST(DecodeBase64, PngDataUrlNeverDecodes) {
    // One size for each padding. For 300 bytes the text has 400 characters, with the header's 19
    // that makes 419, or 104 groups and 3 left over. The open group starts at the picture's
    // character 397, counted from 0, and 22 header characters stand in front, so offset 419. With
    // 301 bytes 1 character is left over, with 302 bytes 2, and their padding is too short to end
    // the data there.
    const struct {
        std::size_t bytes;
        const char* error;
    } cases[] = {
        {300, "Base64 text ends inside a group: 3 data characters from offset 419 on, and no padding ends them"},
        {301, "Base64 text ends inside a group: 1 data character from offset 423 on, and no padding ends them"},
        {302, "Base64 text ends inside a group: 2 data characters from offset 423 on, and no padding ends them"},
    };
    for (const auto& c : cases) {
        const std::string url = "data:image/png;base64," + encode(sample_bytes(c.bytes));
        SCOPED_TRACE(url.substr(url.size() - 8));
        try {
            const std::string bytes = decode_base64(url);
            ADD_FAILURE() << "decoded " << bytes.size() << " bytes";
        } catch (const Base64Error& e) {
            // Made a std::string so that the characters are compared; two const char pointers
            // would be compared as addresses.
            EXPECT_EQ(e.what(), std::string(c.error));
        }
    }
}

// Runs of plain alphabet characters take the fast path, everything else the rule
// by rule one; the same bytes must come out however the text is broken up.
TEST(DecodeBase64, SameBytesWithAndWithoutSkippedCharacters) {
    // The sizes cover every padding and lie on both sides of 24, 48 and 96 bytes, which encode to
    // 32, 64 and 128 characters.
    const std::vector<std::size_t> sizes = {0, 1, 2, 3, 4, 5, 22, 23, 24, 25, 47, 48, 49,
                                            95, 96, 97, 200, 1001, 4099, 200 * 1024};
    for (std::size_t size : sizes) {
        const std::string bytes = sample_bytes(size);
        const std::string text = encode(bytes);

        std::vector<std::pair<std::string, std::string>> variants;
        variants.emplace_back("plain", text);
        std::string lines;
        // 76 is a multiple of 4, so these breaks fall between groups.
        for (std::size_t i = 0; i < text.size(); i += 76) lines += text.substr(i, 76) + "\r\n";
        variants.emplace_back("lines of 76", lines);
        std::string lone_breaks;
        // 61 is 15 groups and one character, so the breaks fall after 1, 2, 3 and then 0
        // characters of a group, in turn.
        for (std::size_t i = 0; i < text.size(); i += 61) lone_breaks += text.substr(i, 61) + "\n";
        variants.emplace_back("lines of 61, inside groups", lone_breaks);
        std::string pads_in_front;
        // Appended in two steps: GCC 12 warns wrongly (-Wrestrict) on a
        // literal added in front of a temporary string when optimising.
        for (std::size_t i = 0; i < text.size(); i += 4) {
            // Here the group is still empty, so the "=" must be skipped, while real padding at the
            // end of the last group must still count.
            pads_in_front += '=';
            pads_in_front += text.substr(i, 4);
        }
        variants.emplace_back("= in front of every group", pads_in_front);
        // Small sizes only, because there is one full copy of the text for each position and the
        // work grows with the square of the length.
        if (size < 2000) {
            // One skipped character at every position moves the point where the
            // fast path has to stop.
            for (std::size_t at = 0; at <= text.size(); ++at) {
                std::string one = text;
                one.insert(at, 1, ':');
                variants.emplace_back("':' at " + std::to_string(at), one);
            }
        }

        for (const auto& [label, variant] : variants) {
            SCOPED_TRACE(std::to_string(size) + " bytes, " + label);
            ASSERT_EQ(decode_base64(variant), bytes);
        }
    }
}

TEST(EncodeBase64, TheStandardFormThatDecodesBack) {
    // RFC 4648's test vectors.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : vectors) EXPECT_EQ(encode_base64(bytes), text);
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // The lengths are 0, 37, 74 and so on up to 222. As 37 is one more than a multiple of 3, they
    // go through all three paddings in turn.
    for (std::size_t n = 0; n <= all.size(); n += 37)
        EXPECT_EQ(decode_base64(encode_base64(all.substr(0, n))), all.substr(0, n)) << n;
}

}  // namespace
}  // namespace brinmoor
