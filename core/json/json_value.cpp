#include "core/json/json.h"

#include <charconv>
#include <limits>
#include <system_error>
#include <vector>

namespace brinmoor::json {

double Number::to_double() const {
    switch (form) {
        case Form::NaN:
            return std::numeric_limits<double>::quiet_NaN();
        case Form::Infinity:
            return std::numeric_limits<double>::infinity();
        case Form::NegativeInfinity:
            return -std::numeric_limits<double>::infinity();
        case Form::Integer:
        case Form::Decimal:
            break;
    }
    double d = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    auto [ptr, ec] = std::from_chars(first, last, d);
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports overflow and underflow without a value; JSON wants
        // the nearest double, which is then infinity or zero.
        bool negative = !text.empty() && text[0] == '-';
        bool tiny = false;
        auto e = text.find_first_of("eE");
        if (e != std::string::npos) tiny = text.size() > e + 1 && text[e + 1] == '-';
        if (tiny) return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    (void)ptr;
    return d;
}

namespace {

bool is_nonempty_container(const Value& v) {
    return (v.is_array() && !v.as_array().empty()) || (v.is_object() && !v.as_object().empty());
}

// True when some child of v is an array or object with content.
bool has_nested(const Value& v) {
    if (v.is_array()) {
        for (const Value& e : v.as_array())
            if (is_nonempty_container(e)) return true;
    } else if (v.is_object()) {
        for (const auto& member : v.as_object())
            if (is_nonempty_container(member.second)) return true;
    }
    return false;
}

// Empties the children of v that are arrays or objects with content. One with
// nested content of its own goes onto pending; any other is destroyed here,
// while it is still in the cache from the look at its children, and that
// recurses at most two levels.
void take_apart(Value& v, std::vector<Value>& pending) {
    auto take = [&pending](Value& child) {
        if (!is_nonempty_container(child)) return;
        if (has_nested(child))
            pending.push_back(std::move(child));
        else
            child = Value();
    };
    if (v.is_array()) {
        for (Value& e : v.as_array()) take(e);
    } else if (v.is_object()) {
        for (auto& member : v.as_object()) take(member.second);
    }
}

}  // namespace

void Value::release_nested() noexcept {
    std::vector<Value> pending;
    take_apart(*this, pending);
    while (!pending.empty()) {
        Value v = std::move(pending.back());
        pending.pop_back();
        take_apart(v, pending);
    }
}

const Value* Value::find(std::string_view name) const {
    if (!is_object()) return nullptr;
    for (const auto& [key, value] : as_object())
        if (key == name) return &value;
    return nullptr;
}

const char* Value::kind_name() const {
    switch (v_.index()) {
        case 0: return "null";
        case 1: return "boolean";
        case 2: return "number";
        case 3: return "string";
        case 4: return "array";
        default: return "object";
    }
}

Number integer(long long n) { return Number{Number::Form::Integer, std::to_string(n)}; }
Number integer_text(std::string digits) { return Number{Number::Form::Integer, std::move(digits)}; }
Number decimal_text(std::string text) { return Number{Number::Form::Decimal, std::move(text)}; }

bool has_lone_surrogate(std::string_view s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) == 0xED &&
            (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0)
            return true;
    }
    return false;
}

ParseError::ParseError(const std::string& what, std::size_t offset, std::size_t line,
                       std::size_t column)
    : std::runtime_error(what), offset_(offset), line_(line), column_(column) {}

}  // namespace brinmoor::json
