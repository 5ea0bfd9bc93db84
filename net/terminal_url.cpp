#include "net/terminal_url.h"

#include <curl/curl.h>

#include <memory>

namespace brinmoor::net {
namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlString {
    char* text = nullptr;
    ~CurlString() { curl_free(text); }
};

// The authority of "scheme://authority/...": up to the first "/", "?" or "#".
std::string_view authority_of(std::string_view url) {
    const auto start = url.find("//");
    if (start == std::string_view::npos) return {};
    const auto rest = url.substr(start + 2);
    return rest.substr(0, rest.find_first_of("/?#"));
}

// libcurl reads "http:///api" as the host "api"; an empty host is refused here,
// before anything can be looked up.
void require_host(std::string_view authority, std::string_view url) {
    const auto at = authority.rfind('@');
    const auto host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (host_port.empty() || host_port.front() == ':') {
        throw UrlError("no host in \"" + std::string(url) + "\"");
    }
}

std::string get_part(CURLU* url, CURLUPart part) {
    CurlString value;
    if (curl_url_get(url, part, &value.text, 0) != CURLUE_OK || value.text == nullptr) return {};
    return value.text;
}

// Port 0 would make libcurl connect to port 0; it stands for the default port.
void drop_port_zero(CURLU* url) {
    if (get_part(url, CURLUPART_PORT) == "0") curl_url_set(url, CURLUPART_PORT, nullptr, 0);
}

// Blanks and bytes outside ASCII in the path and query go out percent-encoded,
// as a browser sends them; a blank in the host is still refused.
constexpr unsigned int parse_flags = CURLU_ALLOW_SPACE | CURLU_URLENCODE;

void set_url(CURLU* url, const std::string& text, unsigned int flags, std::string_view what) {
    const CURLUcode rc = curl_url_set(url, CURLUPART_URL, text.c_str(), flags);
    if (rc != CURLUE_OK) {
        throw UrlError(std::string(what) + " \"" + text + "\": " + curl_url_strerror(rc));
    }
}

// "//host/..." or "scheme://host/...", as opposed to a path, query or fragment.
bool has_authority(std::string_view ref) {
    if (ref.starts_with("//")) return true;
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto scheme_char = [&](char c) {
        return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    };
    std::size_t i = 0;
    while (i < ref.size() && scheme_char(ref[i])) ++i;
    return i > 0 && alpha(ref[0]) && ref.substr(i).starts_with("://");
}

std::string without_fragment(const std::string& url) { return url.substr(0, url.find('#')); }

}  // namespace

std::string request_url(std::string_view address, std::string_view path) {
    std::string text = "http://";
    text += address;
    text += path;

    const auto authority = authority_of(text);
    require_host(authority, text);

    // The host follows the last "@"; libcurl splits at the first, so any earlier
    // "@" belongs to the user part and is encoded for it, as are blanks, control
    // and non-ASCII bytes, which libcurl would otherwise pass on raw.
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::size_t begin = authority.data() - text.data();
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string user;
        for (char c : authority.substr(0, at)) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '@' || byte <= 0x20 || byte >= 0x7F) {
                user += '%';
                user += hex[byte >> 4];
                user += hex[byte & 0x0F];
            } else {
                user += c;
            }
        }
        text.replace(begin, at, user);
    }

    UrlHandle url(curl_url());
    if (!url) throw std::bad_alloc();
    set_url(url.get(), text, parse_flags, "malformed address");
    drop_port_zero(url.get());
    return get_part(url.get(), CURLUPART_URL);
}

std::string redirect_target(const std::string& current, std::string_view location) {
    const auto first = location.find_first_not_of(" \t");
    const auto last = location.find_last_not_of(" \t");
    const std::string target =
        first == std::string_view::npos ? std::string() : std::string(location.substr(first, last - first + 1));
    if (target.empty() || target.front() == '#') return without_fragment(current);

    if (has_authority(target)) require_host(authority_of(target), target);

    UrlHandle url(curl_url());
    if (!url) throw std::bad_alloc();
    set_url(url.get(), current, parse_flags, "redirect from unusable URL");
    set_url(url.get(), target, parse_flags | CURLU_NON_SUPPORT_SCHEME, "unusable redirect Location");

    const std::string scheme = get_part(url.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") {
        throw UrlError("redirect to \"" + target + "\" refused: scheme \"" + scheme +
                       "\" is neither http nor https");
    }
    drop_port_zero(url.get());
    return without_fragment(get_part(url.get(), CURLUPART_URL));
}

}  // namespace brinmoor::net
