#pragma once
// Small file helpers shared by the tests that check real files.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace brinmoor::test_support {

// A path's name as UTF-8, the way the core builds paths on every platform.
inline std::string utf8(const std::filesystem::path& p) {
    const auto u8 = p.u8string();
    return {u8.begin(), u8.end()};
}

// A path below a folder as UTF-8 with '/' between its parts on every
// platform, so that tests name files the same way on Windows.
inline std::string relative_name(const std::filesystem::path& p, const std::filesystem::path& folder) {
    const auto u8 = p.lexically_relative(folder).generic_u8string();
    return {u8.begin(), u8.end()};
}

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Every file under the folder, by its path relative to it, with its bytes.
inline std::map<std::string, std::string> files_under(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[relative_name(entry.path(), folder)] = read_file(entry.path());
    return files;
}

}  // namespace brinmoor::test_support
