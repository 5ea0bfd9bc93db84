#pragma once
// The folder a review's results go into, and its name. A folder the review
// makes is its own: a cancel or a failure takes it away whole. A folder that
// was there is used as it is: the review adds its files and touches no other.

#include <ctime>
#include <filesystem>
#include <string>

namespace brinmoor::review {

// Where the results go: `folder` itself (used as it is when it is a folder,
// made with its missing parents when it is not there), or with `new_inside`
// a new folder review-<local time> that the review makes in `folder` (the
// current folder when empty).
struct ReviewOutput {
    std::filesystem::path folder;
    bool new_inside = false;
};

// "review-YYYY-MM-DD_HHMMSS" of `now` in local time.
[[nodiscard]] std::string review_folder_name(std::time_t now);

// The results' folder while a review writes into it.
class ResultFolder {
public:
    // Makes the folder `output` names; a new folder gets "_2", "_3"… after
    // its name where one of that name is there. Throws std::runtime_error
    // (review_report's words, the system's reason after them) when it cannot
    // be made or a file has its name.
    ResultFolder(const ReviewOutput& output, std::time_t now);
    // Removes what it made, whole, unless kept.
    ~ResultFolder();
    ResultFolder(const ResultFolder&) = delete;
    ResultFolder& operator=(const ResultFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // The results are whole: the folder stays.
    void keep() { made_.clear(); }

private:
    std::filesystem::path path_;
    // The outermost folder made, empty when none was or it is kept.
    std::filesystem::path made_;
};

}  // namespace brinmoor::review
