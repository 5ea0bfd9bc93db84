// The JSON reader: one pass over the text, with the open arrays and objects on
// an explicit stack bounded by max_depth. Every value is built in the place it
// ends up in; a string without escapes is copied once, straight from the text,
// and one with escapes is decoded into a buffer reserved for its full length.
//
// The text is meant to be valid UTF-8 already; bytes that are not (including a
// surrogate encoded directly in three bytes) are refused inside strings, so a
// parsed string is always UTF-8, apart from the three-byte form of an unpaired
// surrogate that only a \u escape produces. Outside strings every byte that the
// grammar does not expect is refused.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/json/json_scan.h"

namespace brinmoor::json {

namespace {

// Finds members by name while an object is read. Small objects are searched in
// order behind a 64-bit filter of the names seen, so that a new name is usually
// known to be new without comparing; a larger object gets an open-addressing
// table of member positions, so that reading it stays linear in its size.
class MemberIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The position of the member of that name among those recorded, or npos.
    std::size_t find(const Object& o, std::string_view name) const {
        if (slots_.empty()) {
            if ((seen_ & filter_bit(name)) == 0) return npos;
            for (std::size_t i = 0; i < count_; ++i)
                if (o[i].first == name) return i;
            return npos;
        }
        std::size_t mask = slots_.size() - 1;
        for (std::size_t h = hash(name) & mask; slots_[h] != 0; h = (h + 1) & mask)
            if (o[slots_[h] - 1].first == name) return slots_[h] - 1;
        return npos;
    }

    // Records the member at position count_, which has just been appended to o.
    void added(const Object& o) {
        ++count_;
        if (slots_.empty() && count_ <= linear_limit) {
            seen_ |= filter_bit(o[count_ - 1].first);
        } else if (count_ * 2 > slots_.size()) {
            rebuild(o);
        } else {
            insert(o, count_ - 1);
        }
    }

    // Forgets every member, keeping the table's memory for the next object.
    void clear() {
        slots_.clear();
        seen_ = 0;
        count_ = 0;
    }

private:
    static constexpr std::size_t linear_limit = 16;

    static std::uint64_t filter_bit(std::string_view name) {
        std::size_t h = name.size();
        if (!name.empty())
            h += static_cast<unsigned char>(name.front()) * 7u + static_cast<unsigned char>(name.back()) * 13u;
        return std::uint64_t{1} << (h & 63);
    }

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
        while (size < count_ * 4) size *= 2;
        slots_.assign(size, 0);
        for (std::size_t i = 0; i < count_; ++i) insert(o, i);
    }

    std::vector<std::size_t> slots_;  // member position + 1; 0 marks a free slot
    std::uint64_t seen_ = 0;
    std::size_t count_ = 0;
};

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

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

// An array or object whose content is being read. A frame serves one container
// after the other at its depth, and reserves for each the size of the one
// before, as siblings in a list tend to have the same members.
struct Frame {
    static constexpr std::size_t max_reserve = 32;

    bool is_object = false;
    Array array;
    Object object;
    MemberIndex index;
    std::size_t target = 0;     // the member whose value is being read
    std::size_t last_size = 0;  // of the container closed before

    char closer() const { return is_object ? '}' : ']'; }

    void reserve() {
        std::size_t n = std::min(last_size, max_reserve);
        if (is_object)
            object.reserve(n);
        else
            array.reserve(n);
    }

    // Where the value being read goes.
    Value& slot() { return is_object ? object[target].second : array.back(); }

    Value close() {
        if (is_object) {
            last_size = object.size();
            index.clear();
            return Value(std::move(object));
        }
        last_size = array.size();
        return Value(std::move(array));
    }
};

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
    // Reads one value with everything nested in it. The arrays and objects being
    // read are kept on a stack of their own (frames_), so deep nesting costs no
    // call stack.
    Value value() {
        skip_space();
        if (p_ == end_ || (*p_ != '[' && *p_ != '{')) {
            Value v;
            scalar(v);
            return v;
        }
        std::size_t open = 0;  // frames_[0, open) are being read
        for (;;) {
            // p_ is at the outermost container or at a value inside frames_[open - 1].
            if (p_ != end_ && (*p_ == '[' || *p_ == '{')) {
                if (open == max_depth)
                    fail("nesting deeper than " + std::to_string(max_depth) + " arrays and objects", p_);
                if (frames_.size() == open) frames_.emplace_back();
                Frame& f = frames_[open++];
                f.is_object = *p_ == '{';
                ++p_;
                skip_space();
                if (p_ == end_ || *p_ != f.closer()) {
                    f.reserve();
                    next_slot(f);
                    continue;
                }
                // An empty container: closed by the loop below.
            } else {
                scalar(frames_[open - 1].slot());
            }
            // Close every container that ends here, then step over the comma.
            for (;;) {
                Frame& f = frames_[open - 1];
                skip_space();
                if (p_ != end_ && *p_ == ',') {
                    ++p_;
                    skip_space();
                    next_slot(f);
                    break;
                }
                if (p_ == end_ || *p_ != f.closer())
                    expected(f.is_object ? "expected ',' or '}' after object member"
                                         : "expected ',' or ']' after array element",
                             p_);
                ++p_;
                Value closed = f.close();
                if (--open == 0) return closed;
                frames_[open - 1].slot() = std::move(closed);
            }
        }
    }

    // Makes room for the next element of an array, or reads the next member name
    // of an object and its colon; p_ is then at the value.
    void next_slot(Frame& f) {
        if (!f.is_object) {
            f.array.emplace_back();
            return;
        }
        if (p_ == end_ || *p_ != '"') expected("expected a member name in double quotes", p_);
        // The name is read straight into a new member, which is dropped again if
        // the name repeats; the value then goes to the first member of that name.
        f.object.emplace_back();
        string(f.object.back().first);
        std::size_t at = f.index.find(f.object, f.object.back().first);
        if (at == MemberIndex::npos) {
            f.target = f.object.size() - 1;
            f.index.added(f.object);
        } else {
            f.object.pop_back();
            f.target = at;
        }
        skip_space();
        if (p_ == end_ || *p_ != ':') expected("expected ':' after member name", p_);
        ++p_;
        skip_space();
    }

    // Reads a value that is neither an array nor an object into out.
    void scalar(Value& out) {
        if (p_ == end_) expected("expected a value", p_);
        switch (*p_) {
            case '"':
                out = std::string();
                string(out.as_string());
                return;
            case 't':
                literal("true");
                out = true;
                return;
            case 'f':
                literal("false");
                out = false;
                return;
            case 'n':
                literal("null");
                out = Null{};
                return;
            case 'N':
                literal("NaN");
                out = Number{Number::Form::NaN, {}};
                return;
            case 'I':
                literal("Infinity");
                out = Number{Number::Form::Infinity, {}};
                return;
            case '-':
                if (end_ - p_ > 1 && p_[1] == 'I') {
                    literal("-Infinity");
                    out = Number{Number::Form::NegativeInfinity, {}};
                    return;
                }
                out = number();
                return;
            default:
                if (*p_ >= '0' && *p_ <= '9') {
                    out = number();
                    return;
                }
                expected("expected a value", p_);
        }
    }

    // Reads the string at p_ (its opening quote) into out, which is empty.
    void string(std::string& out) {
        const char* start = p_ + 1;
        const char* q = scan::plain_run_end(start, end_);
        if (q == end_ || *q != '"') q = plain(q);
        if (*q == '"') {
            out.append(start, static_cast<std::size_t>(q - start));
            p_ = q + 1;
            return;
        }
        out.reserve(static_cast<std::size_t>(closing_quote(q) - start));
        out.append(start, static_cast<std::size_t>(q - start));
        while (*q == '\\') {
            q = unescape(q, out);
            const char* run = q;
            q = plain(q);
            out.append(run, static_cast<std::size_t>(q - run));
        }
        p_ = q + 1;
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
                std::size_t n = scan::utf8_length(q, end_);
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
    std::vector<Frame> frames_;
};

}  // namespace

Value parse(std::string_view text) { return Reader(text).document(); }

}  // namespace brinmoor::json
