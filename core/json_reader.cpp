// The JSON reader: one pass over the text, with the open arrays and objects on
// an explicit stack bounded by max_depth. Strings without escapes are copied once, straight from the text;
// strings with escapes are decoded into a buffer reserved for their full length.
//
// The text is meant to be valid UTF-8 already; bytes that are not (including a
// surrogate encoded directly in three bytes) are refused inside strings, so a
// parsed string is always UTF-8, apart from the three-byte form of an unpaired
// surrogate that only a \u escape produces. Outside strings every byte that the
// grammar does not expect is refused.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "json.h"
#include "json_scan.h"

namespace brinmoor::json {

namespace {

// Finds members by name while an object is read. Small objects are searched in
// order; a larger one gets an open-addressing table of member positions, so that
// reading an object stays linear in its size.
class MemberIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The position of the member of that name in o, or npos.
    std::size_t find(const Object& o, std::string_view name) {
        if (slots_.empty()) {
            if (o.size() <= linear_limit) {
                for (std::size_t i = 0; i < o.size(); ++i)
                    if (o[i].first == name) return i;
                return npos;
            }
            rebuild(o);
        }
        std::size_t mask = slots_.size() - 1;
        for (std::size_t h = hash(name) & mask; slots_[h] != 0; h = (h + 1) & mask)
            if (o[slots_[h] - 1].first == name) return slots_[h] - 1;
        return npos;
    }

    // Records the member that was just appended to o.
    void added(const Object& o) {
        if (slots_.empty()) return;  // still searched in order, or built on the next find
        if (o.size() * 2 > slots_.size())
            rebuild(o);
        else
            insert(o, o.size() - 1);
    }

private:
    static constexpr std::size_t linear_limit = 16;

    static std::size_t hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

    void insert(const Object& o, std::size_t at) {
        std::size_t mask = slots_.size() - 1;
        std::size_t h = hash(o[at].first) & mask;
        while (slots_[h] != 0) h = (h + 1) & mask;
        slots_[h] = at + 1;
    }

    // Sizes the table for at least four slots per member, so it stays under half full
    // until the next rebuild.
    void rebuild(const Object& o) {
        std::size_t size = 64;
        while (size < o.size() * 4) size *= 2;
        slots_.assign(size, 0);
        for (std::size_t i = 0; i < o.size(); ++i) insert(o, i);
    }

    std::vector<std::size_t> slots_;  // member position + 1; 0 marks a free slot
};

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Length of the well-formed UTF-8 character that starts with the non-ASCII byte
// at p, or 0. Surrogates (ED A0..BF) are refused as valid UTF-8 refuses them.
std::size_t utf8_length(const char* p, const char* end) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return static_cast<std::size_t>(end - p) > i && byte(i) >= lo && byte(i) <= hi;
    };
    unsigned c = byte(0);
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
        unsigned hi = c == 0xED ? 0x9F : 0xBF;
        return cont(1, lo, hi) && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned lo = c == 0xF0 ? 0x90 : 0x80;
        unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
        return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

// Appends the code point as UTF-8; a surrogate gets its three-byte form.
void append_utf8(std::string& out, std::uint32_t cp) {
    char b[4];
    std::size_t n;
    if (cp < 0x80) {
        b[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        b[0] = static_cast<char>(0xC0 | (cp >> 6));
        b[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        b[0] = static_cast<char>(0xE0 | (cp >> 12));
        b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        b[0] = static_cast<char>(0xF0 | (cp >> 18));
        b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        b[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    out.append(b, n);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "0x1F" style, upper-case, at least `digits` digits.
std::string hex(unsigned value, int digits) {
    static constexpr char symbols[] = "0123456789ABCDEF";
    std::string s;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) s += symbols[(value >> shift) & 0xF];
    return s;
}

class Reader {
public:
    explicit Reader(std::string_view text)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    Value document() {
        if (p_ == end_) fail("expected a JSON value, found an empty text", p_);
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0)
            fail("expected a JSON value, found a byte order mark", p_);
        Value v = value();
        skip_space();
        if (p_ != end_) fail("expected the end of the text after the value", p_);
        return v;
    }

private:
    // An array or object whose content is still being read.
    struct Open {
        bool is_object;
        Array array;
        Object object;
        MemberIndex index;
        std::string name;  // of the member whose value is being read
    };

    // Reads one value with everything nested in it. The arrays and objects being
    // read are kept on a stack of their own, so deep nesting costs no call stack.
    Value value() {
        std::vector<Open> open;
        for (;;) {
            skip_space();
            Value v;
            if (p_ != end_ && (*p_ == '[' || *p_ == '{')) {
                if (open.size() == max_depth)
                    fail("nesting deeper than " + std::to_string(max_depth) + " arrays and objects", p_);
                bool is_object = *p_ == '{';
                ++p_;
                skip_space();
                if (p_ != end_ && *p_ == (is_object ? '}' : ']')) {
                    ++p_;
                    v = is_object ? Value(Object{}) : Value(Array{});
                } else {
                    open.push_back(Open{is_object, {}, {}, {}, {}});
                    if (is_object) member_name(open.back());
                    continue;
                }
            } else {
                v = scalar();
            }
            // v is complete: add it to the innermost open container, and close every
            // container that ends right after it.
            for (;;) {
                if (open.empty()) return v;
                Open& top = open.back();
                add(top, std::move(v));
                skip_space();
                if (p_ != end_ && *p_ == ',') {
                    ++p_;
                    if (top.is_object) member_name(top);
                    break;
                }
                if (p_ != end_ && *p_ == (top.is_object ? '}' : ']')) {
                    ++p_;
                    v = top.is_object ? Value(std::move(top.object)) : Value(std::move(top.array));
                    open.pop_back();
                    continue;
                }
                expected(top.is_object ? "expected ',' or '}' after object member"
                                       : "expected ',' or ']' after array element",
                         p_);
            }
        }
    }

    // A value that is neither an array nor an object.
    Value scalar() {
        if (p_ == end_) expected("expected a value", p_);
        switch (*p_) {
            case '"':
                return string();
            case 't':
                literal("true");
                return true;
            case 'f':
                literal("false");
                return false;
            case 'n':
                literal("null");
                return Null{};
            case 'N':
                literal("NaN");
                return Number{Number::Form::NaN, {}};
            case 'I':
                literal("Infinity");
                return Number{Number::Form::Infinity, {}};
            case '-':
                if (end_ - p_ > 1 && p_[1] == 'I') {
                    literal("-Infinity");
                    return Number{Number::Form::NegativeInfinity, {}};
                }
                return number();
            default:
                if (*p_ >= '0' && *p_ <= '9') return number();
                expected("expected a value", p_);
        }
    }

    // Reads a member name and its colon into the open object.
    void member_name(Open& o) {
        skip_space();
        if (p_ == end_ || *p_ != '"') expected("expected a member name in double quotes", p_);
        o.name = string();
        skip_space();
        if (p_ == end_ || *p_ != ':') expected("expected ':' after member name", p_);
        ++p_;
    }

    static void add(Open& o, Value v) {
        if (!o.is_object) {
            o.array.push_back(std::move(v));
        } else if (std::size_t at = o.index.find(o.object, o.name); at != MemberIndex::npos) {
            o.object[at].second = std::move(v);
        } else {
            o.object.emplace_back(std::move(o.name), std::move(v));
            o.index.added(o.object);
        }
    }

    // p_ is at the opening quote.
    std::string string() {
        const char* start = p_ + 1;
        const char* q = plain(start);
        if (*q == '"') {
            p_ = q + 1;
            return std::string(start, q);
        }
        std::string out;
        out.reserve(static_cast<std::size_t>(closing_quote(q) - start));
        out.append(start, q);
        while (*q == '\\') {
            q = unescape(q, out);
            const char* run = q;
            q = plain(q);
            out.append(run, q);
        }
        p_ = q + 1;
        return out;
    }

    // Skips plain characters from q and returns at the next double quote or
    // backslash; refuses control characters, invalid UTF-8 and the end of the text.
    const char* plain(const char* q) const {
        for (;;) {
            q = scan::plain_run_end(q, end_);
            if (q == end_) expected("expected '\"' to close the string", q);
            auto c = static_cast<unsigned char>(*q);
            if (c == '"' || c == '\\') return q;
            if (c < 0x20) fail("unescaped control character U+" + hex(c, 4) + " in string", q);
            // Non-ASCII characters tend to come in runs; check them here before
            // going back to the block scan.
            do {
                std::size_t n = utf8_length(q, end_);
                if (n == 0) fail("invalid UTF-8 byte 0x" + hex(static_cast<unsigned char>(*q), 2) + " in string", q);
                q += n;
            } while (q != end_ && static_cast<unsigned char>(*q) >= 0x80);
        }
    }

    // Where the string that contains q ends: the first double quote from q that is
    // not escaped, or the end of the text. An upper bound of the decoded length,
    // since no escape is shorter than what it stands for.
    const char* closing_quote(const char* q) const {
        for (;;) {
            auto* quote = static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(end_ - q)));
            if (quote == nullptr) return end_;
            std::size_t backslashes = 0;
            for (const char* b = quote; b != q && b[-1] == '\\'; --b) ++backslashes;
            // q is the string's first backslash or just after a quote, so no run of
            // backslashes begins before it.
            if (backslashes % 2 == 0) return quote;
            q = quote + 1;
        }
    }

    // Decodes the escape at q (a backslash) onto out; returns the byte after it.
    const char* unescape(const char* q, std::string& out) const {
        if (end_ - q < 2) expected("expected '\"' to close the string", end_);
        switch (q[1]) {
            case '"': out += '"'; return q + 2;
            case '\\': out += '\\'; return q + 2;
            case '/': out += '/'; return q + 2;
            case 'b': out += '\b'; return q + 2;
            case 'f': out += '\f'; return q + 2;
            case 'n': out += '\n'; return q + 2;
            case 'r': out += '\r'; return q + 2;
            case 't': out += '\t'; return q + 2;
            case 'u': break;
            default: expected("expected one of \" \\ / b f n r t u after the backslash", q + 1);
        }
        std::uint32_t cp = hex4(q + 2);
        q += 6;
        // A high surrogate followed by the escape of a low one is one character
        // beyond U+FFFF; any other surrogate stays on its own.
        if (cp >= 0xD800 && cp <= 0xDBFF && end_ - q >= 6 && q[0] == '\\' && q[1] == 'u') {
            int d[4] = {hex_digit(q[2]), hex_digit(q[3]), hex_digit(q[4]), hex_digit(q[5])};
            if (d[0] >= 0 && d[1] >= 0 && d[2] >= 0 && d[3] >= 0) {
                auto low = static_cast<std::uint32_t>(d[0] << 12 | d[1] << 8 | d[2] << 4 | d[3]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    q += 6;
                }
            }
        }
        append_utf8(out, cp);
        return q;
    }

    std::uint32_t hex4(const char* p) const {
        std::uint32_t cp = 0;
        for (int i = 0; i < 4; ++i) {
            int d = p + i == end_ ? -1 : hex_digit(p[i]);
            if (d < 0) expected("expected four hexadecimal digits after \\u", p + i);
            cp = cp << 4 | static_cast<std::uint32_t>(d);
        }
        return cp;
    }

    Number number() {
        const char* start = p_;
        scan::NumberScan s = scan::number(p_, end_);
        switch (s.error) {
            case scan::NumberError::None: break;
            case scan::NumberError::NoIntegerDigit: expected("expected a digit after the minus sign", s.end);
            case scan::NumberError::LeadingZero: fail("unexpected digit after a leading zero", s.end);
            case scan::NumberError::NoFractionDigit: expected("expected a digit after the decimal point", s.end);
            case scan::NumberError::NoExponentDigit: expected("expected a digit in the exponent", s.end);
        }
        p_ = s.end;
        return Number{s.integer ? Number::Form::Integer : Number::Form::Decimal, std::string(start, s.end)};
    }

    void literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
            fail("expected a value", p_);
        p_ += word.size();
    }

    void skip_space() {
        while (p_ != end_ && is_space(*p_)) ++p_;
    }

    // An "expected ..." message, told when the text ended instead.
    [[noreturn]] void expected(const std::string& what, const char* at) const {
        fail(at == end_ ? what + ", found the end of the text" : what, at);
    }

    // Throws a ParseError at `at`; the column counts characters, not bytes.
    [[noreturn]] void fail(const std::string& what, const char* at) const {
        std::size_t line = 1, column = 1;
        for (const char* c = begin_; c != at; ++c) {
            if (*c == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) {
                ++column;
            }
        }
        auto offset = static_cast<std::size_t>(at - begin_);
        throw ParseError(what + " at line " + std::to_string(line) + ", column " + std::to_string(column) +
                             " (offset " + std::to_string(offset) + ")",
                         offset, line, column);
    }

    const char* begin_;
    const char* p_;
    const char* end_;
};

}  // namespace

Value parse(std::string_view text) { return Reader(text).document(); }

}  // namespace brinmoor::json
