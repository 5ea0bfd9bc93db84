// SHA-256 from the system's library against the standard's own vectors, whole
// and streamed in pieces that straddle its 64-byte blocks.

#include "core/text/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace brinmoor {
namespace {

TEST(Sha256, KnownVectors) {
    const struct {
        const char* what;
        std::string bytes;
        const char* digest;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hex_text(sha256(c.bytes)), c.digest);
        // Pieces of 1, 63, 64, 65, ... bytes: every offset within a block.
        Sha256 streamed;
        std::string_view rest = c.bytes;
        // substr stops at the end of the text, so for "abc" the pieces are 1, 2 and then 0 bytes
        // long; empty updates must leave the digest unchanged.
        for (std::size_t piece : {1, 63, 64, 65, 127, 1000, 4096}) {
            const std::string_view part = rest.substr(0, piece);
            streamed.update(part);
            rest.remove_prefix(part.size());
        }
        // Only the million-byte text gets here, with 5416 bytes already taken. As 9999 is 156
        // blocks and 15 bytes, each piece starts 15 bytes further into a block than the one
        // before.
        while (!rest.empty()) {
            const std::string_view part = rest.substr(0, 9999);
            streamed.update(part);
            rest.remove_prefix(part.size());
        }
        EXPECT_EQ(hex_text(streamed.finish()), c.digest);
    }
}

TEST(Sha256, HexTextReadsBack) {
    const Sha256Digest digest = sha256("abc");
    EXPECT_EQ(digest_from_hex(hex_text(digest)), digest);
    // Upper-case digits are accepted on reading, and the result equals the digest read from the
    // lower-case text.
    EXPECT_EQ(digest_from_hex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"),
              digest);
    const std::string good = hex_text(digest);
    // Both copies keep the right length, so only the changed character, at the first or the last
    // place, can cause the refusal.
    std::string not_hex = good, blank = good;
    not_hex[0] = 'g';
    blank[63] = ' ';
    // The other texts have wrong lengths: 0, 63, 65 and 16 characters.
    for (const std::string& bad :
         {std::string(), good.substr(1), good + "0", not_hex, blank, std::string(16, '0')})
        EXPECT_FALSE(digest_from_hex(bad)) << bad;
}

}  // namespace
}  // namespace brinmoor
