#include "net/terminal_url.h"

#include <gtest/gtest.h>

#include <string>

#include "core/export/registry_api.h"

namespace brinmoor::net {
namespace {

struct UrlCase {
    std::string address;
    std::string url;  // expected URL, or "" when an error is expected
    std::string error = {};
};

class RequestUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(RequestUrl, FormsTheUrlOrRefusesIt) {
    const UrlCase& c = GetParam();
    SCOPED_TRACE("address \"" + c.address + "\"");
    if (c.error.empty()) {
        EXPECT_EQ(request_url(c.address, list_path), c.url);
    } else {
        try {
            const std::string url = request_url(c.address, list_path);
            ADD_FAILURE() << "formed " << url;
        } catch (const UrlError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

const std::string path = "/api/v1/face/queryAllPerson";

INSTANTIATE_TEST_SUITE_P(
    Addresses, RequestUrl,
    testing::Values(
        UrlCase{"192.168.1.100:8080", "http://192.168.1.100:8080" + path},
        UrlCase{"10.0.0.1", "http://10.0.0.1" + path},
        // A tail with a slash is the front of the path.
        UrlCase{"10.0.0.1:8080/x", "http://10.0.0.1:8080/x" + path},
        // "?" and "#" move the request path into the query or the fragment.
        UrlCase{"10.0.0.1?x", "http://10.0.0.1/?x" + path},
        UrlCase{"10.0.0.1:81#x", "http://10.0.0.1:81/#x" + path},
        // An empty port and port 0 mean the default port.
        UrlCase{"10.0.0.1:", "http://10.0.0.1" + path},
        UrlCase{"10.0.0.1:0", "http://10.0.0.1" + path},
        UrlCase{"10.0.0.1:00000", "http://10.0.0.1" + path},
        UrlCase{"10.0.0.1:0080", "http://10.0.0.1:80" + path},
        UrlCase{"10.0.0.1:65535", "http://10.0.0.1:65535" + path},
        // A tail that continues the host makes a host name.
        UrlCase{"1.2.3.4abc", "http://1.2.3.4abc" + path},
        UrlCase{"192.168.1.999", "http://192.168.1.999" + path},
        // The host follows the last "@" before the path.
        UrlCase{"1.2.3.4@5.6.7.8:81", "http://1.2.3.4@5.6.7.8:81" + path},
        UrlCase{"1.2.3.4@x@5.6.7.8", "http://1.2.3.4%40x@5.6.7.8" + path},
        // Found by fuzzing: a blank or a non-ASCII byte in the user part went out raw.
        UrlCase{"1=2.3.8 :@9.9.9.9", "http://1=2.3.8%20:@9.9.9.9" + path},
        UrlCase{"14 \xb9" "1a@9.9.9.9", "http://14%20%B91a@9.9.9.9" + path},
        UrlCase{"1.2.3.4/x@5.6.7.8", "http://1.2.3.4/x@5.6.7.8" + path},
        // Blanks and non-ASCII in the path are percent-encoded.
        UrlCase{"1.2.3.4/a b/\xE3\x81\x82", "http://1.2.3.4/a%20b/%e3%81%82" + path},
        // No host at all: libcurl alone would take "api" for the host.
        UrlCase{"", "", "no host"}, UrlCase{":8080", "", "no host"},
        UrlCase{"1.2.3.4@", "", "no host"}, UrlCase{"1.2.3.4@:80/x", "", "no host"},
        UrlCase{"/1.2.3.4", "", "no host"}, UrlCase{"?1.2.3.4", "", "no host"},
        // A blank or another character a host cannot hold.
        UrlCase{"1.2.3.4 :8080", "", "malformed address"},
        UrlCase{" 1.2.3.4", "", "malformed address"},
        UrlCase{"1.2.3.4\\x", "", "malformed address"},
        // Ports that are not a number from 0 to 65535.
        UrlCase{"1.2.3.4:65536", "", "Port number"}, UrlCase{"1.2.3.4:-1", "", "Port number"},
        UrlCase{"1.2.3.4:8x", "", "Port number"}, UrlCase{"1.2.3.4:80:90", "", "Port number"},
        UrlCase{"1.2.3.4:99999999999999999999", "", "Port number"}));

TEST(RequestUrlError, NamesTheUrl) {
    try {
        (void)request_url("1.2.3.4:65536", detail_path);
        FAIL() << "no error";
    } catch (const UrlError& e) {
        EXPECT_NE(std::string(e.what()).find("http://1.2.3.4:65536/api/v1/face/queryPerson"),
                  std::string::npos)
            << e.what();
    }
}

struct RedirectCase {
    std::string location;
    std::string target;  // expected, or "" when an error is expected
    std::string error = {};
};

class RedirectTarget : public testing::TestWithParam<RedirectCase> {};

const std::string current = "http://127.0.0.1:1/api/v1/face/queryAllPerson?z=1";

TEST_P(RedirectTarget, ResolvesOrRefuses) {
    const RedirectCase& c = GetParam();
    SCOPED_TRACE("Location \"" + c.location + "\"");
    if (c.error.empty()) {
        EXPECT_EQ(redirect_target(current, c.location), c.target);
    } else {
        try {
            const std::string target = redirect_target(current, c.location);
            ADD_FAILURE() << "resolved to " << target;
        } catch (const UrlError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Locations, RedirectTarget,
    testing::Values(
        RedirectCase{"/next", "http://127.0.0.1:1/next"},
        RedirectCase{"next", "http://127.0.0.1:1/api/v1/face/next"},
        RedirectCase{"../up?q=1", "http://127.0.0.1:1/api/v1/up?q=1"},
        RedirectCase{"?q=2", "http://127.0.0.1:1/api/v1/face/queryAllPerson?q=2"},
        RedirectCase{"//127.0.0.2:2/x", "http://127.0.0.2:2/x"},
        RedirectCase{"http://127.0.0.3/x", "http://127.0.0.3/x"},
        RedirectCase{"HTTPS://127.0.0.1:443/x", "https://127.0.0.1:443/x"},
        RedirectCase{"http://127.0.0.1:0/x", "http://127.0.0.1/x"},
        RedirectCase{"  /trimmed \t", "http://127.0.0.1:1/trimmed"},
        RedirectCase{"/with#fragment", "http://127.0.0.1:1/with"},
        RedirectCase{"/a b", "http://127.0.0.1:1/a%20b"},
        // An empty reference and a bare fragment name the current document.
        RedirectCase{"", current}, RedirectCase{"#f", current},
        RedirectCase{"ftp://127.0.0.1/x", "", "scheme \"ftp\""},
        RedirectCase{"file:///etc/passwd", "", "no host"},
        RedirectCase{"http:///x", "", "no host"},
        RedirectCase{"http://a b/", "", "unusable redirect Location"},
        RedirectCase{"http://127.0.0.1:70000/", "", "Port number"}));

}  // namespace
}  // namespace brinmoor::net
