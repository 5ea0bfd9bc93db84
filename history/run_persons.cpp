#include "history/run_persons.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <system_error>

#include "core/json/json.h"
#include "history/run_marker.h"

namespace brinmoor::history {

namespace fs = std::filesystem;

namespace {

// Larger than any record a run writes: such a file is not read.
constexpr std::uintmax_t max_record_bytes = std::uintmax_t{1} << 30;

constexpr std::size_t npos = std::string_view::npos;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One pass over the record's bytes, member by member, as the JSON reader
// would take them but keeping only views.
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

    // A string token, quotes included; npos-free only when it closes.
    std::optional<std::string_view> string_token() {
        skip_blanks();
        if (at_ >= t_.size() || t_[at_] != '"') return std::nullopt;
        const std::size_t start = at_;
        std::size_t i = at_ + 1;
        for (;;) {
            const void* quote = std::memchr(t_.data() + i, '"', t_.size() - i);
            if (quote == nullptr) return std::nullopt;
            const std::size_t q =
                static_cast<std::size_t>(static_cast<const char*>(quote) - t_.data());
            // Escaped when an odd number of backslashes stands before it.
            std::size_t slashes = 0;
            while (q - slashes > start + 1 && t_[q - slashes - 1] == '\\') ++slashes;
            i = q + 1;
            if (slashes % 2 == 0) break;
        }
        at_ = i;
        return t_.substr(start, i - start);
    }

    // A number token as JSON writes one.
    std::optional<std::string_view> number_token() {
        skip_blanks();
        const std::size_t start = at_;
        std::size_t i = at_;
        if (i < t_.size() && t_[i] == '-') ++i;
        const std::size_t digits = i;
        while (i < t_.size() && t_[i] >= '0' && t_[i] <= '9') ++i;
        if (i == digits || (t_[digits] == '0' && i - digits > 1)) return std::nullopt;
        if (i < t_.size() && t_[i] == '.') {
            const std::size_t fraction = ++i;
            while (i < t_.size() && t_[i] >= '0' && t_[i] <= '9') ++i;
            if (i == fraction) return std::nullopt;
        }
        if (i < t_.size() && (t_[i] == 'e' || t_[i] == 'E')) {
            ++i;
            if (i < t_.size() && (t_[i] == '+' || t_[i] == '-')) ++i;
            const std::size_t exponent = i;
            while (i < t_.size() && t_[i] >= '0' && t_[i] <= '9') ++i;
            if (i == exponent) return std::nullopt;
        }
        at_ = i;
        return t_.substr(start, i - start);
    }

    // Any value, skipped whole; false for one that is not JSON's.
    bool skip_value(int depth = 0) {
        skip_blanks();
        if (at_ >= t_.size() || depth > 64) return false;
        const char c = t_[at_];
        if (c == '"') return string_token().has_value();
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++at_;
            if (take(close)) return true;
            do {
                if (c == '{' && (!string_token() || !take(':'))) return false;
                if (!skip_value(depth + 1)) return false;
            } while (take(','));
            return take(close);
        }
        for (const std::string_view word : {"true", "false", "null"})
            if (t_.substr(at_, word.size()) == word) {
                at_ += word.size();
                return true;
            }
        return number_token().has_value();
    }

    std::size_t at() const { return at_; }
    void seek(std::size_t at) { at_ = at; }

    // The exact bytes, taken; false, nothing taken, for any other.
    bool literal(std::string_view bytes) {
        if (t_.substr(at_, bytes.size()) != bytes) return false;
        at_ += bytes.size();
        return true;
    }
    // The text of a string whose opening quote was taken, up to its closing
    // quote (left to take); none when it holds an escape or never closes.
    std::optional<std::string_view> plain_text() {
        const char* from = t_.data() + at_;
        const void* quote = std::memchr(from, '"', t_.size() - at_);
        if (quote == nullptr) return std::nullopt;
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(quote) - from);
        if (std::memchr(from, '\\', length) != nullptr) return std::nullopt;
        at_ += length;
        return std::string_view(from, length);
    }
    // An integer as the writer writes one: digits, a '-' before them where
    // `negative`, no leading zero; none for any other.
    std::optional<std::string_view> integer(bool negative) {
        const std::size_t start = at_;
        std::size_t i = at_;
        if (negative && i < t_.size() && t_[i] == '-') ++i;
        const std::size_t digits = i;
        while (i < t_.size() && t_[i] >= '0' && t_[i] <= '9') ++i;
        if (i == digits || (t_[digits] == '0' && i - digits > 1)) return std::nullopt;
        at_ = i;
        return t_.substr(start, i - start);
    }

private:
    std::string_view t_;
    std::size_t at_ = 0;
};

// A string token's text: a view of it when it has no escape (the record's
// writer escapes only what must be), else decoded by the JSON reader into
// `texts`, which refuses what it refuses.
std::string_view string_text(std::string_view token, std::deque<std::string>& texts) {
    const std::string_view inner = token.substr(1, token.size() - 2);
    if (inner.find('\\') == npos) return inner;
    json::Value value = json::parse(token);
    return texts.emplace_back(std::move(value.as_string()));
}

// Whether the number token is an integer that Integer holds, as the full
// reader takes "size" and "modified".
template <class Integer>
bool integer_token(std::string_view token) {
    if (token.find_first_of(".eE") != npos) return false;
    Integer value{};
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    return ec == std::errc() && end == token.data() + token.size();
}

// A person in exactly the writer's form, {"personId": "…", "userId": "…",
// "name": "…"} (the name perhaps left out), its texts without escapes: the
// way nearly every person reads. False, nothing taken, for any other, which
// the reader of any JSON then takes.
bool writer_person(Scanner& s, RunPersons& run) {
    const std::size_t start = s.at();
    PersonView person;
    const auto text = [&](std::string_view before, std::string_view& into) {
        if (!s.literal(before)) return false;
        const auto found = s.plain_text();
        if (found) into = *found;
        return found.has_value();
    };
    std::string_view name;
    if (!text("{\"personId\": \"", person.person_id) ||
        !text("\", \"userId\": \"", person.user_id)) {
        s.seek(start);
        return false;
    }
    if (text("\", \"name\": \"", name)) person.name = name;
    if (!s.literal("\"}")) {
        s.seek(start);
        return false;
    }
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
    if (!s.literal("{\"file\": \"")) return fail();
    const auto file = s.plain_text();
    if (!file || !s.literal("\", \"size\": ")) return fail();
    const auto size = s.integer(false);
    if (!size || !integer_token<std::uint64_t>(*size) || !s.literal(", \"modified\": "))
        return fail();
    const auto modified = s.integer(true);
    if (!modified || !integer_token<std::int64_t>(*modified) || !s.literal(", \"digest\": \"") ||
        !s.plain_text() || !s.literal("\"}"))
        return fail();
    if (names) run.pictures.push_back(*file);
    return true;
}

// The persons list: objects with personId and userId texts, a name text
// where the record has one.
bool read_persons(Scanner& s, RunPersons& run) {
    if (!s.take('[')) return false;
    if (s.take(']')) return true;
    do {
        s.skip_blanks();
        if (writer_person(s, run)) continue;
        if (!s.take('{')) return false;
        PersonView person;
        bool has_id = false, has_user = false;
        if (!s.take('}')) {
            do {
                const auto key = s.string_token();
                if (!key || !s.take(':')) return false;
                const std::string_view name = key->substr(1, key->size() - 2);
                const bool wanted = name == "personId" || name == "userId" || name == "name";
                if (wanted && s.next_is('"')) {
                    const std::string_view text = string_text(*s.string_token(), run.texts);
                    if (name == "personId") {
                        person.person_id = text;
                        has_id = true;
                    } else if (name == "userId") {
                        person.user_id = text;
                        has_user = true;
                    } else {
                        person.name = text;
                    }
                } else if (!s.skip_value()) {
                    return false;
                }
            } while (s.take(','));
            if (!s.take('}')) return false;
        }
        if (!has_id || !has_user) return false;
        run.persons.push_back(person);
    } while (s.take(','));
    return s.take(']');
}

// The pictures list: objects with file and digest texts and integer size
// and modified, as the full reader requires of each; their file names kept
// when `names`.
bool read_pictures(Scanner& s, RunPersons& run, bool names) {
    if (!s.take('[')) return false;
    if (s.take(']')) return true;
    do {
        s.skip_blanks();
        if (writer_picture(s, run, names)) continue;
        if (!s.take('{')) return false;
        bool file = false, digest = false, size = false, modified = false;
        if (!s.take('}')) {
            do {
                const auto key = s.string_token();
                if (!key || !s.take(':')) return false;
                const std::string_view name = key->substr(1, key->size() - 2);
                if ((name == "file" || name == "digest") && s.next_is('"')) {
                    const std::string_view token = *s.string_token();
                    if (name == "file") {
                        if (names) run.pictures.push_back(string_text(token, run.texts));
                        file = true;
                    } else {
                        digest = true;
                    }
                } else if ((name == "size" || name == "modified") && !s.next_is('"') &&
                           !s.next_is('{') && !s.next_is('[')) {
                    const auto token = s.number_token();
                    if (!token) {
                        if (!s.skip_value()) return false;
                        continue;
                    }
                    if (name == "size" ? integer_token<std::uint64_t>(*token)
                                       : integer_token<std::int64_t>(*token))
                        (name == "size" ? size : modified) = true;
                } else if (!s.skip_value()) {
                    return false;
                }
            } while (s.take(','));
            if (!s.take('}')) return false;
        }
        if (!file || !digest || !size || !modified) return false;
    } while (s.take(','));
    return s.take(']');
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
    // read after them, to know whether their names are wanted.
    std::optional<std::size_t> pictures_later;
    bool persons = false, pictures = false;
    if (!s.take('}')) {
        do {
            const auto key = s.string_token();
            if (!key || !s.take(':')) return false;
            const std::string_view name = key->substr(1, key->size() - 2);
            if (name == "persons") {
                if (!read_persons(s, run)) return false;
                persons = true;
            } else if (name == "pictures" && persons) {
                if (!read_pictures(s, run, unnamed(run))) return false;
                pictures = true;
            } else if (name == "pictures") {
                s.skip_blanks();
                pictures_later = s.at();
                if (!s.skip_value()) return false;
            } else if (name == "address" && s.next_is('"')) {
                run.address = string_text(*s.string_token(), run.texts);
            } else if (!s.skip_value()) {
                return false;
            }
        } while (s.take(','));
        if (!s.take('}')) return false;
    }
    if (!s.at_end() || !persons) return false;
    if (!pictures) {
        if (!pictures_later) return false;
        Scanner later(text.substr(*pictures_later));
        if (!read_pictures(later, run, unnamed(run))) return false;
    }
    std::sort(run.pictures.begin(), run.pictures.end());
    return true;
}

}  // namespace

std::optional<RunPersons> completed_run_persons(const fs::path& run, std::string& buffer) {
    const fs::path file = run / run_marker_name;
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() != fs::file_type::regular) return std::nullopt;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > max_record_bytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    buffer.resize(static_cast<std::size_t>(size));
    if (!in.read(buffer.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    RunPersons persons;
    persons.persons.reserve(buffer.size() / 256);
    try {
        if (!read_record(buffer, persons)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // an escape the JSON reader refuses
    }
    return persons;
}

}  // namespace brinmoor::history
