#pragma once
// Base64 decoding with the terminal's lenient rules: the standard alphabet and
// "=" padding; characters outside the alphabet are skipped; an "=" after none or
// one character of a group is skipped, after two it ends the data only when the
// next alphabet or "=" character is "=" too, after three it ends the data; what
// follows the end of the data is ignored.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brinmoor {

class Base64Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes text into bytes. Throws Base64Error for a character outside ASCII and
// for a last group of one, two or three characters that no padding ends.
// An empty text gives no bytes.
std::string decode_base64(std::string_view text);

// The same bytes in a buffer that nothing fills before the decoding does: a
// picture's hundred kilobytes are not first zeroed only to be overwritten.
struct DecodedBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view view() const noexcept { return {data.get(), size}; }
};
DecodedBytes decode_base64_bytes(std::string_view text);

// Standard Base64 of the bytes: the alphabet above, "=" padding, no line breaks.
std::string encode_base64(std::string_view bytes);

// The length of the Base64 text of n bytes.
constexpr std::size_t encoded_base64_size(std::size_t n) { return (n + 2) / 3 * 4; }

// Writes the Base64 text of the bytes to out, which holds
// encoded_base64_size(bytes.size()) characters, so that a caller building a
// larger text encodes straight into it.
void encode_base64_into(char* out, std::string_view bytes);

}  // namespace brinmoor
