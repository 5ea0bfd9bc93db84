/*
 * Checks decode_content against bodies compressed on the spot with zlib. The helpers differ only
 * in the window bits they hand to compress(), which choose the wrapper around the same deflate
 * data. One table pairs a coding header and wire bytes with the text they must decode to, the
 * other pairs broken bodies with a part of the error they must raise.
 */
#include "net/content_coding.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace brinmoor::net {
namespace {

// window bits: 15 zlib wrapper, -15 raw deflate, 31 gzip.
std::string compress(const std::string& data, int window_bits) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY),
              Z_OK);
    // The single Z_FINISH call needs room for the whole output; with too little, deflate would not
    // return Z_STREAM_END and the check below would fail.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string gzip(const std::string& s) { return compress(s, 31); }
std::string zlib_wrapped(const std::string& s) { return compress(s, 15); }
std::string raw_deflate(const std::string& s) { return compress(s, -15); }

// Long enough to span several inflate chunks.
std::string sample_text() {
    // An entry is 18 characters plus the digits of its number, so the 20000 entries make 448890
    // bytes.
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "{\"personId\": \"" + std::to_string(i) + "\"}, ";
    return text;
}

TEST(DecodeContent, InflatesKnownCodingsAndPassesOthers) {
    const std::string text = sample_text();
    struct Case {
        const char* coding;
        std::string wire;
        std::string expected;
    } cases[] = {
        {"gzip", gzip(text), text},
        {"x-gzip", gzip(text), text},
        {" GZip ", gzip(text), text},
        {"deflate", zlib_wrapped(text), text},
        {"deflate", raw_deflate(text), text},
        {"Deflate", raw_deflate("{}"), "{}"},
        // Several gzip members in a row make one body.
        {"gzip", gzip("{\"a\": ") + gzip("1}"), "{\"a\": 1}"},
        // Codings listed are undone last first.
        {"deflate, gzip", gzip(zlib_wrapped(text)), text},
        {"identity, gzip", gzip(text), text},
        {"", text, text},
        {"identity", text, text},
        // Unknown codings are read as they came, even when gzip is listed too.
        {"br", gzip(text), gzip(text)},
        {"gzip, br", gzip(text), gzip(text)},
        {"compress", "\x1f\x9d", "\x1f\x9d"},
        // Nothing to inflate.
        {"gzip", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("coding \"") + c.coding + "\", " + std::to_string(c.wire.size()) +
                     " bytes");
        EXPECT_EQ(decode_content(c.coding, c.wire), c.expected);
    }
}

TEST(DecodeContent, RefusesBrokenCompressedData) {
    const std::string text = sample_text();
    std::string damaged = gzip(text);
    // Two neighbouring bytes change in the middle of the compressed data, well away from the gzip
    // header and trailer.
    damaged[damaged.size() / 2] ^= 0x55;
    damaged[damaged.size() / 2 + 1] ^= 0x55;
    std::string bad_checksum = gzip(text);
    // A gzip member ends with a four-byte CRC and a four-byte length, so the sixth byte from the
    // end lies in the CRC: the data inflates whole and just the checksum disagrees.
    bad_checksum[bad_checksum.size() - 6] ^= 0x01;
    const std::string full = gzip(text);

    // The error is a part of the message, so a row need not give byte positions. Bodies cut short
    // must be reported as ending early, not as damaged.
    struct Case {
        const char* coding;
        std::string wire;
        const char* error;
    } cases[] = {
        {"gzip", damaged, "gzip body cannot be inflated"},
        {"gzip", bad_checksum, "gzip body cannot be inflated"},
        {"gzip", full.substr(0, full.size() / 2), "gzip body ends before its compressed data"},
        {"gzip", full + "junk", "gzip body has 4 bytes after the end"},
        {"gzip", "not compressed at all", "gzip body cannot be inflated at byte"},
        {"deflate", zlib_wrapped(text).substr(0, 100), "deflate body ends before"},
        {"deflate", "\xff\xff\xff\xff", "deflate body cannot be inflated"},
    };
    // Any exception other than ContentCodingError passes the handler and fails the whole test.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("coding ") + c.coding + ", expecting " + c.error);
        try {
            (void)decode_content(c.coding, c.wire);
            ADD_FAILURE() << "no error";
        } catch (const ContentCodingError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace brinmoor::net
