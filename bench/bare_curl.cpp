/*
 * Sends one JSON POST over HTTP/1.1 and adds the reply's size to the caller's totals. Each call
 * builds its own handle and header list and frees both before it looks at the outcome, so the
 * throws after the transfer leak neither, and a failed call leaves the totals as they were.
 */
#include "bench/bare_curl.h"

#include <curl/curl.h>

#include <algorithm>
#include <stdexcept>

namespace brinmoor::bench {

namespace {

// libcurl hands the body over in pieces; returning fewer bytes than it passed would abort the
// transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

}  // namespace

void bare_post(const std::string& url, const std::string& body, Received& received) {
    CURL* h = curl_easy_init();
    if (h == nullptr) throw std::runtime_error("cannot create a libcurl handle");
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // A name with nothing after the colon removes the header libcurl would otherwise add itself.
    headers = curl_slist_append(headers, "Expect:");
    headers = curl_slist_append(headers, "Accept:");
    std::string reply;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so body must stay unchanged until the transfer
    // ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    // An empty proxy also overrides the proxy environment variables.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void*>(&reply));
    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) throw std::runtime_error(url + ": " + curl_easy_strerror(rc));
    if (status != 200) throw std::runtime_error(url + ": status " + std::to_string(status));
    received.bytes += reply.size();
    received.largest = std::max(received.largest, reply.size());
}

}  // namespace brinmoor::bench
