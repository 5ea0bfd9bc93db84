// The JSON writer: the compact one-line wire form, either pure ASCII (request
// bodies) or with non-ASCII characters left as UTF-8 (simulated replies).

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/json/json.h"
#include "core/json/json_scan.h"

namespace brinmoor::json {

namespace {

// One decoded character; string() advances by length, the number of bytes it took.
struct Decoded {
    std::uint32_t code_point;
    std::size_t length;
};

// Decodes the character at p, a non-ASCII byte of s. Accepts UTF-8 and the
// three-byte form of a surrogate that the reader stores for an unpaired \u
// escape; throws std::invalid_argument for anything else.
Decoded decode(const char* p, std::string_view s) {
    const char* end = s.data() + s.size();
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    // Tests the bound before reading, so a character cut off at the end of s fails instead of
    // being read past it.
    auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return static_cast<std::size_t>(end - p) > i && byte(i) >= lo && byte(i) <= hi;
    };
    unsigned c = byte(0);
    if (c >= 0xC2 && c <= 0xDF && cont(1)) return {(c & 0x1Fu) << 6 | (byte(1) & 0x3Fu), 2};
    // Only E0 narrows the second byte, which refuses overlong forms. ED keeps the full range,
    // unlike in utf8_length, so ED A0 80 decodes to the surrogate D800.
    if (c >= 0xE0 && c <= 0xEF && cont(1, c == 0xE0 ? 0xA0 : 0x80) && cont(2))
        return {(c & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu), 3};
    // F0 needs 90 or more to exclude overlong forms; F4 allows at most 8F to stay within U+10FFFF.
    if (c >= 0xF0 && c <= 0xF4 && cont(1, c == 0xF0 ? 0x90 : 0x80, c == 0xF4 ? 0x8F : 0xBF) && cont(2) &&
        cont(3))
        return {(c & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 | (byte(3) & 0x3Fu), 4};
    static constexpr char digits[] = "0123456789ABCDEF";
    throw std::invalid_argument(std::string("cannot write a JSON string that is not UTF-8: byte 0x") +
                                digits[c >> 4] + digits[c & 0xF] + " at position " +
                                std::to_string(p - s.data()) + " does not start a character");
}

bool is_surrogate(std::uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Builds one text by appending to out_. Make a new one for each text, since nothing clears the
// buffer at the start of value().
class Writer {
public:
    explicit Writer(bool ascii) : ascii_(ascii) {}

    std::string take() && { return std::move(out_); }

    // Recurses once per nesting level. Members keep their stored order, and an object holding one
    // array comes out as {"a": [1, 2]}.
    void value(const Value& v) {
        if (v.is_null()) {
            out_ += "null";
        } else if (v.is_bool()) {
            out_ += v.as_bool() ? "true" : "false";
        } else if (v.is_number()) {
            number(v.as_number());
        } else if (v.is_string()) {
            string(v.as_string());
        } else if (v.is_array()) {
            out_ += '[';
            // Empty until the first element is out, so no comma leads or trails and an empty array
            // gives [].
            const char* separator = "";
            for (const Value& e : v.as_array()) {
                out_ += separator;
                separator = ", ";
                value(e);
            }
            out_ += ']';
        } else {
            out_ += '{';
            const char* separator = "";
            for (const auto& [name, member] : v.as_object()) {
                out_ += separator;
                separator = ", ";
                string(name);
                out_ += ": ";
                value(member);
            }
            out_ += '}';
        }
    }

private:
    void number(const Number& n) {
        switch (n.form) {
            case Number::Form::NaN: out_ += "NaN"; return;
            case Number::Form::Infinity: out_ += "Infinity"; return;
            case Number::Form::NegativeInfinity: out_ += "-Infinity"; return;
            case Number::Form::Integer:
            case Number::Form::Decimal: break;
        }
        // The text goes out as it is, so it must not be able to say more than a number.
        if (!scan::is_number_text(n.text))
            throw std::invalid_argument("cannot write \"" + n.text + "\" as a JSON number");
        out_ += n.text;
    }

    // Bytes that need no change are copied in runs: run marks the first byte not yet written, and
    // [run, p) is flushed when a byte needs treatment. For a"b that appends a, then the escaped
    // quote, then b.
    void string(std::string_view s) {
        out_ += '"';
        const char* p = s.data();
        const char* end = p + s.size();
        const char* run = p;
        while (p != end) {
            auto c = static_cast<unsigned char>(*p);
            if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
                ++p;
                continue;
            }
            out_.append(run, p);
            if (c < 0x80) {
                ascii_escape(c);
                ++p;
            } else {
                Decoded d = decode(p, s);
                // Tested before ascii_, because the three-byte form of a surrogate is not valid
                // UTF-8 and has to be escaped in UTF-8 mode too.
                if (is_surrogate(d.code_point)) {
                    unit_escape(d.code_point);
                } else if (!ascii_) {
                    out_.append(p, d.length);
                } else if (d.code_point >= 0x10000) {
                    std::uint32_t v = d.code_point - 0x10000;
                    unit_escape(0xD800 + (v >> 10));
                    unit_escape(0xDC00 + (v & 0x3FF));
                } else {
                    unit_escape(d.code_point);
                }
                p += d.length;
            }
            // Without this the next flush would copy the character just handled a second time,
            // unescaped.
            run = p;
        }
        out_.append(run, p);
        out_ += '"';
    }

    void ascii_escape(unsigned char c) {
        switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            default: unit_escape(c);
        }
    }

    // \u and four lower-case hexadecimal digits.
    void unit_escape(std::uint32_t unit) {
        static constexpr char digits[] = "0123456789abcdef";
        // Only the low 16 bits are used, so a larger code point must be split before it gets here.
        char b[6] = {'\\', 'u', digits[unit >> 12 & 0xF], digits[unit >> 8 & 0xF], digits[unit >> 4 & 0xF],
                     digits[unit & 0xF]};
        out_.append(b, 6);
    }

    bool ascii_;
    std::string out_;
};

// When value() throws, the partial text is dropped with the Writer, so a caller gets a complete
// text or an exception.
std::string write_with(const Value& value, bool ascii) {
    Writer w(ascii);
    w.value(value);
    return std::move(w).take();
}

}  // namespace

std::string write(const Value& value) { return write_with(value, true); }

std::string write_utf8(const Value& value) { return write_with(value, false); }

}  // namespace brinmoor::json
