#pragma once
// A fresh folder for one test under the system's temporary folder, removed with
// everything in it when the test ends.

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace brinmoor::test_support {

class TempDir {
public:
    explicit TempDir(const std::string& tag = "test") {
        std::random_device seed;
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                ("brinmoor-" + tag + "-" + std::to_string(stamp) + "-" + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace brinmoor::test_support
