/*
 * Turns JSON values into the text a table cell shows. append_printed walks a value recursively,
 * sending strings and object keys through append_quoted and non-integer numbers through
 * append_floating, while integers keep their written digits. append_quoted decodes whatever is not
 * plain ASCII with next_code_point, which throws on malformed UTF-8; by then the output string may
 * already hold part of the result.
 */
#include "core/table/cell_text.h"

#include <stdexcept>
#include <variant>

#include "core/table/printable.h"

namespace brinmoor {
namespace {

// Decodes the character at text[i] and moves i past it. Besides valid UTF-8 this
// takes the three-byte form of a surrogate, which the JSON reader keeps for an
// unpaired \u escape.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    // The sequence's length, the lead byte's bits of the code point, and the
    // least code point that needs that length (shorter forms are not UTF-8).
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        least = 0x10000;
    } else {
        throw std::runtime_error("text is not UTF-8 (byte " + std::to_string(i) + ")");
    }
    if (i + length > text.size())
        throw std::runtime_error("text is not UTF-8 (cut at byte " + std::to_string(i) + ")");
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            throw std::runtime_error("text is not UTF-8 (byte " + std::to_string(i + k) + ")");
        // Each continuation byte adds six bits: E3 81 82 goes from 3 to 0xC1 to 0x3042.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms and values past the end of Unicode: C0 80 decodes to 0, below the
    // 0x80 that two bytes require. ED A0 80 gives 0xD800 and passes, as surrogates must.
    if (cp < least || cp > 0x10FFFF)
        throw std::runtime_error("text is not UTF-8 (byte " + std::to_string(i) + ")");
    i += length;
    return cp;
}

// Writes exactly `digits` digits, highest first and zero-padded. Bits above that width are
// dropped, so the caller must choose one that fits cp.
void append_hex(std::string& out, char32_t cp, int digits) {
    static constexpr char hex[] = "0123456789abcdef";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hex[(cp >> shift) & 0xF];
}

void append_quoted(std::string& out, std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    // Single quotes unless the text holds a single quote and no double one: it's becomes "it's"
    // without an escape. When both occur, single quotes stay and the inner ones get a backslash.
    const char quote = has_single && !has_double ? '"' : '\'';
    out += quote;
    for (std::size_t i = 0; i < text.size();) {
        // Printable ASCII other than the backslash and the quote, the common case.
        const char c = text[i];
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != quote) {
            out += c;
            ++i;
            continue;
        }
        const std::size_t start = i;
        const char32_t cp = next_code_point(text, i);
        if (cp == '\\' || cp == static_cast<char32_t>(quote)) {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (is_printable(cp)) {
            // i has already moved past the character, so this copies its original bytes without
            // encoding it again.
            out.append(text, start, i - start);
        } else if (cp < 0x100) {
            // The escape widths are fixed at 2, 4 and 8 digits, so a hex digit that follows in the
            // text cannot be taken for part of the escape.
            out += "\\x";
            append_hex(out, cp, 2);
        } else if (cp < 0x10000) {
            out += "\\u";
            append_hex(out, cp, 4);
        } else {
            out += "\\U";
            append_hex(out, cp, 8);
        }
    }
    out += quote;
}

void append_floating(std::string& out, const json::Number& number) {
    // The buffer gets no terminating NUL; the returned length alone bounds what is appended.
    char buf[floating_chars_max];
    out.append(buf, number_floating_chars(buf, number));
}

}  // namespace

// Works on the text and never converts, so an integer too long for any machine type keeps all its
// digits. The result can be a view of the number's text, so it must not outlive that text.
std::string_view integer_digits(const json::Number& number) {
    if (number.text == "-0") return "0";
    return number.text;
}

double number_value(const json::Number& number) {
    const double d = number.to_double();
    // A JSON integer is a whole number, and the whole number zero has no sign.
    if (number.is_integer() && d == 0) return 0.0;
    return d;
}

// Appends without clearing out, which lets nested values build one string: [1, "a", null] becomes
// [1, 'a', None]. The recursion goes as deep as the value is nested.
void append_printed(std::string& out, const json::Value& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, json::Null>) {
                out += "None";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "True" : "False";
            } else if constexpr (std::is_same_v<T, json::Number>) {
                if (v.is_integer())
                    out += integer_digits(v);
                else
                    append_floating(out, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                append_quoted(out, v);
            } else if constexpr (std::is_same_v<T, json::Array>) {
                out += '[';
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i > 0) out += ", ";
                    append_printed(out, v[i]);
                }
                out += ']';
            } else {
                // The remaining alternative is the object, printed in its stored member order with
                // keys quoted like any string.
                out += '{';
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i > 0) out += ", ";
                    append_quoted(out, v[i].first);
                    out += ": ";
                    append_printed(out, v[i].second);
                }
                out += '}';
            }
        },
        value.storage());
}

std::string printed_form(const json::Value& value) {
    std::string out;
    append_printed(out, value);
    return out;
}

}  // namespace brinmoor
