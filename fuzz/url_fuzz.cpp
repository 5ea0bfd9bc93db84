// Any typed address either gives a checked URL or fails before anything is sent;
// a URL handed to libcurl is always plain http, with no blank or control byte in
// what goes on the wire (the fragment stays with us).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/terminal_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view address(reinterpret_cast<const char*>(data), size);
    std::string url;
    try {
        url = brinmoor::net::request_url(address, "/api/v1/face/queryAllPerson");
    } catch (const brinmoor::net::UrlError&) {
        return 0;
    }
    if (url.rfind("http://", 0) != 0) std::abort();
    for (unsigned char c : std::string_view(url).substr(0, url.find('#')))
        if (c <= 0x20 || c == 0x7F) std::abort();
    return 0;
}
