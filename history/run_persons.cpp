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
            const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(quote) - t_.data());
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

// The persons list: objects with personId and userId texts, a name text
// where the record has one.
bool read_persons(Scanner& s, RunPersons& run) {
    if (!s.take('[')) return false;
    if (s.take(']')) return true;
    do {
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

bool read_record(std::string_view text, RunPersons& run) {
    Scanner s(text);
    if (!s.take('{')) return false;
    // The persons are read where they stand; a record whose pictures come
    // first has its names from them read after the persons are known.
    std::optional<std::size_t> pictures_at;
    bool persons = false;
    if (!s.take('}')) {
        do {
            const auto key = s.string_token();
            if (!key || !s.take(':')) return false;
            const std::string_view name = key->substr(1, key->size() - 2);
            if (name == "persons") {
                if (!read_persons(s, run)) return false;
                persons = true;
            } else if (name == "pictures") {
                s.skip_blanks();
                pictures_at = s.at();
                if (!s.skip_value()) return false;
            } else if (name == "address" && s.next_is('"')) {
                run.address = string_text(*s.string_token(), run.texts);
            } else if (!s.skip_value()) {
                return false;
            }
        } while (s.take(','));
        if (!s.take('}')) return false;
    }
    if (!s.at_end() || !persons || !pictures_at) return false;
    const bool unnamed = std::any_of(run.persons.begin(), run.persons.end(),
                                     [](const PersonView& p) { return !p.name; });
    Scanner pictures(text.substr(*pictures_at));
    if (!read_pictures(pictures, run, unnamed)) return false;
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
