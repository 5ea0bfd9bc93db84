#include "history/run_persons.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <system_error>

#include "core/json/json.h"
#include "core/json/json_scan.h"
#include "history/run_marker.h"

namespace brinmoor::history {

namespace fs = std::filesystem;

namespace {

// Larger than any record a run writes: such a file is not read.
constexpr std::uintmax_t max_record_bytes = std::uintmax_t{1} << 30;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A string token and whether it holds an escape.
struct Token {
    std::string_view text;  // quotes included
    bool escaped = false;
};

// One pass over the record's bytes, taking what the JSON reader takes and
// refusing what it refuses, but keeping only views.
class Scanner {
public:
    explicit Scanner(std::string_view text) : t_(text) {}

    void skip_blanks() {
        while (at_ < t_.size() && blank(t_[at_])) ++at_;
    }
    bool take(char c) {
        skip_blanks();
        if (at_ >= t_.size() || t_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool next_is(char c) {
        skip_blanks();
        return at_ < t_.size() && t_[at_] == c;
    }
    bool at_end() {
        skip_blanks();
        return at_ == t_.size();
    }
    std::size_t at() const { return at_; }
    void seek(std::size_t at) { at_ = at; }

    // The exact bytes, taken; false, nothing taken, for any other. Of a
    // length known when compiled, so that the compare is a few instructions.
    template <std::size_t N>
    bool literal(const char (&bytes)[N]) {
        constexpr std::size_t length = N - 1;
        if (t_.size() - at_ < length || std::memcmp(t_.data() + at_, bytes, length) != 0)
            return false;
        at_ += length;
        return true;
    }

    // A string as the JSON reader checks one: no control character, only
    // well-formed UTF-8, escapes of its kinds; none for any other.
    std::optional<Token> string_token() {
        skip_blanks();
        const std::size_t n = t_.size();
        if (at_ >= n || t_[at_] != '"') return std::nullopt;
        const char* const p = t_.data();
        const char* const end = p + n;
        const char* q = p + at_ + 1;
        Token token;
        for (;;) {
            q = json::scan::plain_run_end(q, end);
            if (q == end) return std::nullopt;
            const auto c = static_cast<unsigned char>(*q);
            if (c == '"') break;
            if (c == '\\') {
                token.escaped = true;
                if (end - q < 2) return std::nullopt;
                const char e = q[1];
                if (e == 'u') {
                    if (end - q < 6 || !hex_digit(q[2]) || !hex_digit(q[3]) || !hex_digit(q[4]) ||
                        !hex_digit(q[5]))
                        return std::nullopt;
                    q += 6;
                } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' ||
                           e == 'r' || e == 't') {
                    q += 2;
                } else {
                    return std::nullopt;
                }
                continue;
            }
            if (c < 0x20) return std::nullopt;
            // Non-ASCII characters come in runs (a Japanese name): checked
            // here before going back to the block scan.
            do {
                const std::size_t length = json::scan::utf8_length(q, end);
                if (length == 0) return std::nullopt;
                q += length;
            } while (q != end && static_cast<unsigned char>(*q) >= 0x80);
        }
        const std::size_t start = at_;
        at_ = static_cast<std::size_t>(q - p) + 1;
        token.text = t_.substr(start, at_ - start);
        return token;
    }

    // A number as the JSON reader takes one, the constants NaN, Infinity and
    // -Infinity among them; `integer` when it has no fraction and no exponent.
    std::optional<std::string_view> number_token(bool& integer) {
        skip_blanks();
        integer = false;
        const std::size_t start = at_;
        if (literal("NaN") || literal("Infinity") || literal("-Infinity"))
            return t_.substr(start, at_ - start);
        if (at_ >= t_.size() || (t_[at_] != '-' && (t_[at_] < '0' || t_[at_] > '9')))
            return std::nullopt;
        const char* const p = t_.data() + at_;
        const json::scan::NumberScan scan = json::scan::number(p, t_.data() + t_.size());
        if (scan.error != json::scan::NumberError::None) return std::nullopt;
        integer = scan.integer;
        const std::size_t length = static_cast<std::size_t>(scan.end - p);
        at_ += length;
        return std::string_view(p, length);
    }

    // Any value, passed over whole, `depth` arrays and objects around it;
    // false for one that is not JSON's or nests deeper than the JSON reader takes.
    bool skip_value(std::size_t depth) {
        skip_blanks();
        if (at_ >= t_.size()) return false;
        const char c = t_[at_];
        if (c == '"') return string_token().has_value();
        if (c == '{' || c == '[') {
            if (depth == json::max_depth) return false;
            const char close = c == '{' ? '}' : ']';
            ++at_;
            if (take(close)) return true;
            do {
                if (c == '{' && (!string_token() || !take(':'))) return false;
                if (!skip_value(depth + 1)) return false;
            } while (take(','));
            return take(close);
        }
        if (literal("true") || literal("false") || literal("null")) return true;
        bool integer = false;
        return number_token(integer).has_value();
    }

private:
    std::string_view t_;
    std::size_t at_ = 0;
};

// A string token's text: a view of it when it has no escape (the record's
// writer escapes only what must be), else decoded by the JSON reader into
// `texts`.
std::string_view string_text(const Token& token, std::deque<std::string>& texts) {
    if (!token.escaped) return token.text.substr(1, token.text.size() - 2);
    json::Value value = json::parse(token.text);
    return texts.emplace_back(std::move(value.as_string()));
}

// The member name of a key token; escaped names are decoded, so that they
// compare as the JSON reader's do.
std::string_view key_name(const Token& key, std::deque<std::string>& texts) {
    return string_text(key, texts);
}

// Whether the number is an integer that Integer holds, as the full reader
// takes "size" and "modified".
template <class Integer>
bool integer_text(std::string_view number) {
    Integer value{};
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    return ec == std::errc() && end == number.data() + number.size();
}

// A value read for the flags below: a text, an integer's digits, or anything
// else (passed over). False for one that is not JSON's.
struct Member {
    std::optional<Token> text;
    std::optional<std::string_view> integer;
};

bool member_value(Scanner& s, Member& member, std::size_t depth) {
    if (s.next_is('"')) {
        member.text = s.string_token();
        return member.text.has_value();
    }
    if (s.next_is('{') || s.next_is('[')) return s.skip_value(depth);
    const std::size_t at = s.at();
    bool integer = false;
    if (const auto number = s.number_token(integer)) {
        if (integer) member.integer = number;
        return true;
    }
    s.seek(at);
    return s.skip_value(depth);
}

// A person in exactly the writer's form, {"personId": "…", "userId": "…",
// "name": "…"} (the name perhaps left out), its texts without escapes: the
// way nearly every person reads. False, nothing taken, for any other, which
// the reader of any object then takes.
bool writer_person(Scanner& s, RunPersons& run) {
    const std::size_t start = s.at();
    const auto fail = [&] {
        s.seek(start);
        return false;
    };
    // A text without escapes after the member's name.
    const auto text = [&](bool named, std::string_view& into) {
        if (!named) return false;
        const auto token = s.string_token();
        if (!token || token->escaped) return false;
        into = token->text.substr(1, token->text.size() - 2);
        return true;
    };
    PersonView person;
    std::string_view name;
    if (!text(s.literal("{\"personId\": "), person.person_id) ||
        !text(s.literal(", \"userId\": "), person.user_id))
        return fail();
    const std::size_t before_name = s.at();
    if (text(s.literal(", \"name\": "), name))
        person.name = name;
    else
        s.seek(before_name);
    if (!s.literal("}")) return fail();
    run.persons.push_back(person);
    return true;
}

// A picture in exactly the writer's form, {"file": "…", "size": N,
// "modified": N, "digest": "…"}, as writer_person is for persons.
bool writer_picture(Scanner& s, RunPersons& run, bool names) {
    const std::size_t start = s.at();
    const auto fail = [&] {
        s.seek(start);
        return false;
    };
    bool integer = false;
    if (!s.literal("{\"file\": ")) return fail();
    const auto file = s.string_token();
    if (!file || file->escaped || !s.literal(", \"size\": ")) return fail();
    const auto size = s.number_token(integer);
    if (!size || !integer || !integer_text<std::uint64_t>(*size) || !s.literal(", \"modified\": "))
        return fail();
    const auto modified = s.number_token(integer);
    if (!modified || !integer || !integer_text<std::int64_t>(*modified) ||
        !s.literal(", \"digest\": "))
        return fail();
    const auto digest = s.string_token();
    if (!digest || digest->escaped || !s.literal("}")) return fail();
    if (names) run.pictures.push_back(file->text.substr(1, file->text.size() - 2));
    return true;
}

// What a list read: whether it is JSON at all, and whether every element is
// what the record requires of it.
struct ListRead {
    bool json = false;
    bool whole = false;
};

// A list of objects: each element in the writer's own form through
// `writer_form`, any other object member by member through `member`
// (its decoded name and value), then `ended`, which says whether the
// element is what the record requires. A repeated member counts as its
// last value, as the JSON reader takes it.
template <class WriterForm, class OnMember, class OnEnd>
ListRead read_list(Scanner& s, std::deque<std::string>& texts, const WriterForm& writer_form,
                   const OnMember& member, const OnEnd& ended) {
    ListRead read{false, true};
    if (!s.take('[')) return read;
    if (s.take(']')) return {true, true};
    do {
        s.skip_blanks();
        if (writer_form()) continue;
        if (!s.take('{')) return read;
        if (!s.take('}')) {
            do {
                const auto key = s.string_token();
                if (!key || !s.take(':')) return read;
                const std::string_view name = key_name(*key, texts);
                Member value;
                // Inside the record, its list and the element.
                if (!member_value(s, value, 3)) return read;
                member(name, value);
            } while (s.take(','));
            if (!s.take('}')) return read;
        }
        if (!ended()) read.whole = false;
    } while (s.take(','));
    read.json = s.take(']');
    return read;
}

// The persons list: objects with personId and userId texts, a name text
// where the record has one.
ListRead read_persons(Scanner& s, RunPersons& run) {
    run.persons.clear();
    PersonView person;
    bool has_id = false, has_user = false;
    return read_list(
        s, run.texts, [&] { return writer_person(s, run); },
        [&](std::string_view name, const Member& value) {
            const auto text = [&] { return string_text(*value.text, run.texts); };
            if (name == "personId") {
                has_id = value.text.has_value();
                if (has_id) person.person_id = text();
            } else if (name == "userId") {
                has_user = value.text.has_value();
                if (has_user) person.user_id = text();
            } else if (name == "name") {
                person.name = value.text ? std::optional(text()) : std::nullopt;
            }
        },
        [&] {
            const bool whole = has_id && has_user;
            run.persons.push_back(person);
            person = {};
            has_id = has_user = false;
            return whole;
        });
}

// The pictures list: objects with file and digest texts and integer size
// and modified, as the full reader requires of each; their file names kept
// when `names`.
ListRead read_pictures(Scanner& s, RunPersons& run, bool names) {
    run.pictures.clear();
    std::optional<std::string_view> file;
    bool digest = false, size = false, modified = false;
    return read_list(
        s, run.texts, [&] { return writer_picture(s, run, names); },
        [&](std::string_view name, const Member& value) {
            if (name == "file")
                file =
                    value.text ? std::optional(string_text(*value.text, run.texts)) : std::nullopt;
            else if (name == "digest")
                digest = value.text.has_value();
            else if (name == "size")
                size = value.integer && integer_text<std::uint64_t>(*value.integer);
            else if (name == "modified")
                modified = value.integer && integer_text<std::int64_t>(*value.integer);
        },
        [&] {
            const bool whole = file && digest && size && modified;
            if (file && names) run.pictures.push_back(*file);
            file.reset();
            digest = size = modified = false;
            return whole;
        });
}

bool unnamed(const RunPersons& run) {
    return std::any_of(run.persons.begin(), run.persons.end(),
                       [](const PersonView& p) { return !p.name; });
}

bool read_record(std::string_view text, RunPersons& run) {
    Scanner s(text);
    if (!s.take('{')) return false;
    // The pictures are read where they stand once the persons are known, as
    // the writer orders them; before the persons, they are passed over and
    // read after them, to know whether their names are wanted. A member
    // named again counts as its last value.
    // Each list as last read; `pictures_read` false where the pictures must
    // be read (again) at the end.
    ListRead persons, pictures;
    bool persons_read = false, pictures_read = false;
    std::size_t pictures_at = 0;
    if (!s.take('}')) {
        do {
            const auto key = s.string_token();
            if (!key || !s.take(':')) return false;
            const std::string_view name = key_name(*key, run.texts);
            s.skip_blanks();
            if (name == "persons" && s.next_is('[')) {
                persons = read_persons(s, run);
                if (!persons.json) return false;
                persons_read = true;
                pictures_read = false;  // their names are wanted anew
            } else if (name == "pictures" && s.next_is('[')) {
                pictures_at = s.at();
                pictures_read = persons_read;
                if (persons_read) {
                    pictures = read_pictures(s, run, unnamed(run));
                    if (!pictures.json) return false;
                } else if (!s.skip_value(1)) {
                    return false;
                }
            } else {
                if (name == "persons") persons_read = false;
                if (name == "pictures") pictures_at = 0, pictures_read = false;
                if (name == "address") run.address.clear();
                Member value;
                if (!member_value(s, value, 1)) return false;
                if (name == "address" && value.text)
                    run.address = string_text(*value.text, run.texts);
            }
        } while (s.take(','));
        if (!s.take('}')) return false;
    }
    if (!s.at_end() || !persons_read || !persons.whole || pictures_at == 0) return false;
    if (!pictures_read) {
        Scanner later(text);
        later.seek(pictures_at);
        pictures = read_pictures(later, run, unnamed(run));
    }
    if (!pictures.json || !pictures.whole) return false;
    std::sort(run.pictures.begin(), run.pictures.end());
    return true;
}

}  // namespace

std::optional<RunPersons> run_persons_of(std::string_view record) {
    RunPersons persons;
    persons.persons.reserve(record.size() / 256);
    try {
        if (!read_record(record, persons)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // an escape the JSON reader refuses
    }
    return persons;
}

std::optional<RunPersons> completed_run_persons(const fs::path& run, std::string& buffer) {
    const fs::path file = run / run_marker_name;
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() != fs::file_type::regular) return std::nullopt;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > max_record_bytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    buffer.resize(static_cast<std::size_t>(size));
    if (!in.read(buffer.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return run_persons_of(buffer);
}

}  // namespace brinmoor::history
