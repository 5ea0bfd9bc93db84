/*
 * Turns addresses and start times into folder names, and folder names into keys for comparing them
 * without regard to ASCII case.
 */
#include "history/folder_name.h"

#include <cstdio>
#include <string_view>

namespace brinmoor::history {

namespace {
// Takes an unsigned char because the bytes of multi-byte UTF-8 characters could be negative as
// plain char and would then pass for control characters.
bool forbidden_in_name(unsigned char c) {
    constexpr std::string_view reserved = "\\/:*?\"<>|";
    return c < 0x20 || c == 0x7F || reserved.find(static_cast<char>(c)) != std::string_view::npos;
}
}  // namespace

std::string portable_folder_name(std::string_view address) {
    std::string name(address);
    for (char& c : name)
        if (forbidden_in_name(static_cast<unsigned char>(c))) c = '_';
    // Works backwards from the end and stops at the first other character: "a. ." becomes "a___"
    // and ".." becomes "__".
    for (auto it = name.rbegin(); it != name.rend() && (*it == '.' || *it == ' '); ++it) *it = '_';
    // push_back rather than assigning "_": GCC 12 warns wrongly (-Wrestrict)
    // on that assignment when optimising.
    if (name.empty()) name.push_back('_');
    return name;
}

std::string folder_key(std::string_view folder_name) {
    std::string key(folder_name);
    // Bytes outside A to Z stay as they are, so non-ASCII letters keep their case.
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

std::string dated_folder_name(const std::tm& local) {
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

}  // namespace brinmoor::history
