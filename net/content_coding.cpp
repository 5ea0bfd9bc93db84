/*
 * Turns a coded body back into plain bytes, in memory. decode_content reads the whole list of
 * codings before it touches any data, so an unknown name returns the body as it came and never
 * half decoded. It then undoes the codings from last to first, each result being the input of the
 * next step. Both compressed forms end in inflate_all, which reports bad data as
 * ContentCodingError.
 */
#include "net/content_coding.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

namespace brinmoor::net {
namespace {

enum class Coding { Gzip, Deflate, Identity, Other };

// Strips blanks and lowers ASCII letters only, whatever the locale. For " GZip " first is 1 and
// the last letter is at 4, so 4 - 1 + 1 = 4 characters remain: "gzip".
std::string lower_trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

Coding coding_of(const std::string& name) {
    if (name == "gzip" || name == "x-gzip") return Coding::Gzip;
    if (name == "deflate") return Coding::Deflate;
    // An empty name comes from an absent header, which post_json passes as "", or from a stray
    // comma.
    if (name == "identity" || name.empty()) return Coding::Identity;
    return Coding::Other;
}

// zlib's window bits: 15 with the zlib wrapper, -15 raw, 16 + 15 gzip.
constexpr int zlib_bits = 15;
constexpr int raw_bits = -15;
constexpr int gzip_bits = 16 + 15;

// The casts matter where char is signed: there 0x8b would read as -117 and never match.
bool starts_gzip_member(std::string_view data) {
    return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1f &&
           static_cast<unsigned char>(data[1]) == 0x8b;
}

// Inflates the whole of data; for gzip, members that follow one another are
// inflated in turn.
std::string inflate_all(std::string_view data, int window_bits, const char* name) {
    z_stream z{};
    if (inflateInit2(&z, window_bits) != Z_OK) {
        throw ContentCodingError(std::string("cannot start inflating the ") + name + " body");
    }
    // Declared only after a successful start, so that every later return or throw releases zlib's
    // state exactly once.
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};

    std::string out;
    std::array<unsigned char, 64 * 1024> chunk{};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    for (;;) {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        // Appended before rc is examined, because the call that reports the end of the stream can
        // deliver output too.
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
        if (rc == Z_STREAM_END) {
            const std::string_view rest(reinterpret_cast<const char*>(z.next_in), z.avail_in);
            if (rest.empty()) return out;
            if (window_bits == gzip_bits && starts_gzip_member(rest)) {
                // The reset keeps next_in and avail_in, so the next turn starts at the following
                // member and adds to the same output.
                inflateReset(&z);
                continue;
            }
            throw ContentCodingError(std::string("the ") + name + " body has " +
                                     std::to_string(rest.size()) +
                                     " bytes after the end of its compressed data");
        }
        // The output chunk is empty on each turn, so a lack of progress here can only mean that
        // the input ran out.
        if (rc == Z_BUF_ERROR && z.avail_in == 0) {
            throw ContentCodingError(std::string("the ") + name + " body ends before its compressed data does");
        }
        // A stream that asks for a preset dictionary ends here as well; z.msg may then be null,
        // hence zError.
        if (rc != Z_OK) {
            const std::size_t at = data.size() - z.avail_in;
            throw ContentCodingError(std::string("the ") + name + " body cannot be inflated at byte " +
                                     std::to_string(at) + ": " + (z.msg ? z.msg : zError(rc)));
        }
    }
}

std::string inflate_deflate(std::string_view data) {
    // "deflate" is meant to carry the zlib wrapper, but servers send raw deflate
    // too; the wrapped reading is tried first, as browsers do.
    try {
        return inflate_all(data, zlib_bits, "deflate");
    } catch (const ContentCodingError& wrapped) {
        try {
            return inflate_all(data, raw_bits, "deflate");
        } catch (const ContentCodingError&) {
            // When neither reading fits, the error of the wrapped one is reported.
            throw wrapped;
        }
    }
}

}  // namespace

std::string decode_content(std::string_view coding, std::string body) {
    std::vector<Coding> codings;
    std::size_t start = 0;
    for (;;) {
        const auto comma = coding.find(',', start);
        // Without a further comma the length becomes huge and substr cuts it at the end. "gzip,
        // deflate" gives "gzip" from 0 and " deflate" from 5, so deflate is undone first.
        const Coding c = coding_of(lower_trimmed(coding.substr(start, comma - start)));
        if (c == Coding::Other) return body;
        if (c != Coding::Identity) codings.push_back(c);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Emptiness is tested before each step, since inflating zero bytes would throw as a body cut
    // short.
    for (auto it = codings.rbegin(); it != codings.rend() && !body.empty(); ++it) {
        body = *it == Coding::Gzip ? inflate_all(body, gzip_bits, "gzip") : inflate_deflate(body);
    }
    return body;
}

}  // namespace brinmoor::net
