// What a planned reply does to its body bytes: compression and charsets.

#include <memory>
#include <stdexcept>
#include <string>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <zlib.h>

#include "simulator/terminal_simulator.h"

namespace brinmoor::sim {

namespace {

// window_bits as zlib takes them: 31 gzip, 15 zlib, -15 raw deflate.
std::string deflate_with(std::string_view body, int window_bits) {
    // Zeroed fields leave zlib with its default allocator.
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("compressing a reply body: zlib would not start");
    // Asked after deflateInit2, so the bound counts the wrapper chosen by window_bits. With that
    // much room a single Z_FINISH call completes the stream, which is why any result but
    // Z_STREAM_END is an error below.
    std::string out(deflateBound(&z, static_cast<uLong>(body.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("compressing a reply body failed");
    return out;
}

// Lets the unique_ptr in encode_text close the converter on its throwing paths too.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

}  // namespace

std::string encode_body(std::string_view body, Coding coding) {
    switch (coding) {
        case Coding::Identity:
            return std::string(body);
        case Coding::Gzip:
            return deflate_with(body, 31);
        case Coding::Deflate:
            return deflate_with(body, 15);
        case Coding::RawDeflate:
            return deflate_with(body, -15);
        case Coding::CorruptGzip: {
            // Compressed properly first, so the gzip header stays valid and the damage shows when
            // the first block is read: the low three bits of 0xFF mean "last block" and type 3.
            // Even an empty body compresses to more than 11 bytes, so index 10 exists.
            std::string gz = deflate_with(body, 31);
            // The first byte after the 10-byte gzip header starts the first
            // deflate block; 0xFF gives it the reserved block type 3, which
            // every inflater refuses.
            gz[10] = '\xFF';
            return gz;
        }
    }
    // Reached for a value outside the enumeration.
    throw std::invalid_argument("unknown body coding");
}

std::string encode_text(std::string_view utf8, const std::string& charset) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(charset.c_str(), &status));
    if (U_FAILURE(status)) throw std::invalid_argument("unknown charset \"" + charset + "\"");
    // Refuse what the charset cannot hold instead of writing substitutes.
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);

    // The first call, with no buffer, just counts the UTF-16 units. It reports an overflow for any
    // non-empty text, and that has to be reset because ICU calls return at once on a failed
    // status. Malformed UTF-8 leaves another error in place, which the second call passes on to
    // the check below.
    int32_t units = 0;
    u_strFromUTF8(nullptr, 0, &units, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
    std::u16string text(static_cast<std::size_t>(units), u'\0');
    u_strFromUTF8(reinterpret_cast<UChar*>(text.data()), units, nullptr, utf8.data(),
                  static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status)) throw std::invalid_argument("text for charset " + charset + " is not UTF-8");

    // The macro adds room for shift sequences: 5 units at 2 bytes each reserve (5 + 10) * 2 = 30
    // bytes. The real length trims the string afterwards.
    const int32_t capacity = UCNV_GET_MAX_BYTES_FOR_STRING(units, ucnv_getMaxCharSize(converter.get()));
    std::string out(static_cast<std::size_t>(capacity), '\0');
    const int32_t length =
        ucnv_fromUChars(converter.get(), out.data(), capacity,
                        reinterpret_cast<const UChar*>(text.data()), units, &status);
    if (U_FAILURE(status))
        throw std::invalid_argument("text holds a character that " + charset + " cannot hold");
    out.resize(static_cast<std::size_t>(length));
    return out;
}

ReplyPlan redirect(int code, std::optional<std::string> location) {
    ReplyPlan plan;
    plan.status = code;
    // An empty body that is set, not an absent one, so that decide() replaces the normal JSON with
    // nothing. Without a location the reply is a redirect status that names no target.
    plan.body = "";
    if (location) plan.headers.emplace_back("Location", std::move(*location));
    return plan;
}

}  // namespace brinmoor::sim
