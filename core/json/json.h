#pragma once
// The JSON value of a terminal's replies and our request bodies.
//
// Objects keep their members in the order the text gave them. Numbers keep the
// text they were written with, so integers of any length stay exact and a writer
// can tell 30 from 30.0. Strings are UTF-8; an unpaired surrogate that arrived as
// a \u escape is kept as its three-byte form (0xED 0xA0..0xBF 0x80..0xBF), which
// valid UTF-8 never holds, so it can be found again (see has_lone_surrogate).

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brinmoor::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

struct Null {
    friend bool operator==(Null, Null) = default;
};

struct Number {
    enum class Form { Integer, Decimal, NaN, Infinity, NegativeInfinity };
    Form form = Form::Integer;
    // The number as written ("-12", "3.5e2"); empty for the three constants.
    std::string text;

    bool is_integer() const { return form == Form::Integer; }
    // The nearest double, correctly rounded, for every form.
    double to_double() const;
    friend bool operator==(const Number&, const Number&) = default;
};

class Value {
public:
    using Storage = std::variant<Null, bool, Number, std::string, Array, Object>;

    Value() = default;
    Value(Null n) : v_(n) {}
    Value(bool b) : v_(b) {}
    Value(Number n) : v_(std::move(n)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Object o) : v_(std::move(o)) {}

    // Nested arrays and objects are taken apart without recursion, so that even a
    // value nested max_depth deep is destroyed on a small stack.
    ~Value() { if (is_array() || is_object()) release_nested(); }
    Value(const Value&) = default;
    Value(Value&&) noexcept = default;
    Value& operator=(const Value&) = default;
    Value& operator=(Value&&) noexcept = default;

    bool is_null() const { return std::holds_alternative<Null>(v_); }
    bool is_bool() const { return std::holds_alternative<bool>(v_); }
    bool is_number() const { return std::holds_alternative<Number>(v_); }
    bool is_string() const { return std::holds_alternative<std::string>(v_); }
    bool is_array() const { return std::holds_alternative<Array>(v_); }
    bool is_object() const { return std::holds_alternative<Object>(v_); }

    bool as_bool() const { return std::get<bool>(v_); }
    const Number& as_number() const { return std::get<Number>(v_); }
    const std::string& as_string() const { return std::get<std::string>(v_); }
    std::string& as_string() { return std::get<std::string>(v_); }
    const Array& as_array() const { return std::get<Array>(v_); }
    Array& as_array() { return std::get<Array>(v_); }
    const Object& as_object() const { return std::get<Object>(v_); }
    Object& as_object() { return std::get<Object>(v_); }

    // The member of that name in an object, or nullptr when absent or not an object.
    const Value* find(std::string_view name) const;

    const Storage& storage() const { return v_; }
    // A short name of the kind, for messages: "null", "string", "object" ...
    const char* kind_name() const;

    friend bool operator==(const Value&, const Value&) = default;

private:
    void release_nested() noexcept;

    Storage v_;
};

// Convenience builders for tests and request bodies.
Number integer(long long n);
Number integer_text(std::string digits);
Number decimal_text(std::string text);

// True when the text holds a surrogate code point encoded in three bytes.
bool has_lone_surrogate(std::string_view utf8);

// A refused text: what was expected, and where (byte offset, line and column from 1).
class ParseError : public std::runtime_error {
public:
    ParseError(const std::string& what, std::size_t offset, std::size_t line, std::size_t column);
    std::size_t offset() const { return offset_; }
    std::size_t line() const { return line_; }
    std::size_t column() const { return column_; }

private:
    std::size_t offset_, line_, column_;
};

// Deepest nesting of arrays and objects the reader takes; deeper text is refused
// with a ParseError instead of exhausting the stack.
inline constexpr std::size_t max_depth = 1000;

// Reads one JSON document (UTF-8 text). Accepts any value at the top with JSON
// white space around it, the constants NaN, Infinity and -Infinity, and \u escapes
// of unpaired surrogates; a repeated member name keeps the last value in the
// place of the first. Throws ParseError for everything else, including an empty
// text, a leading byte order mark, control characters and bytes that are not
// UTF-8 inside strings, and nesting deeper than max_depth. Safe on any bytes.
Value parse(std::string_view text);

// Writes a value in the wire form of request bodies: ", " and ": " between
// members and elements, no line breaks, pure ASCII (every character outside
// printable ASCII as a \u escape with lower-case hex digits). Throws
// std::invalid_argument for a string that is not UTF-8 (the three-byte form of a
// surrogate aside) and for a number whose text is not a JSON number.
std::string write(const Value& value);

// The same layout, but characters outside ASCII are written as they are (UTF-8)
// and only what JSON requires is escaped; for the terminal simulator's replies.
// An unpaired surrogate is still written as its \u escape. Throws as write does.
std::string write_utf8(const Value& value);

}  // namespace brinmoor::json
