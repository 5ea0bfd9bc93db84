#include "review/review_folder.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "core/files/native_file.h"
#include "core/files/utf8_path.h"
#include "review/review_report.h"

namespace brinmoor::review {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(const fs::path& folder, const std::string& reason) {
    throw std::runtime_error(folder_not_made(folder, reason));
}

}  // namespace

std::string review_folder_name(std::time_t now) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[80];
    std::snprintf(text, sizeof text, "review-%04d-%02d-%02d_%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

ResultFolder::ResultFolder(const ReviewOutput& output, std::time_t now) {
    std::error_code ec;
    if (output.new_inside) {
        const std::string name = review_folder_name(now);
        for (unsigned n = 1;; ++n) {
            path_ = output.folder / utf8_path(n == 1 ? name : name + "_" + std::to_string(n));
            if (fs::create_directory(path_, ec)) {
                made_ = path_;
                return;
            }
            // A name taken, by a folder or a file, is passed over.
            if (ec && ec != std::errc::file_exists) refuse(path_, system_error_text(ec));
            if (n == 1000) refuse(path_, file_in_the_way());
        }
    }
    path_ = output.folder;
    if (fs::is_directory(path_, ec)) return;
    if (fs::exists(fs::symlink_status(path_, ec))) refuse(path_, file_in_the_way());
    // The outermost of the folders that are not there yet: all of them are the review's.
    fs::path outermost = path_;
    for (fs::path up = path_.parent_path(); !up.empty() && up != outermost &&
                                            !fs::exists(fs::symlink_status(up, ec));
         up = up.parent_path())
        outermost = up;
    fs::create_directories(path_, ec);
    if (ec || !fs::is_directory(path_, ec)) {
        // Whatever was made on the way before the failure goes too.
        std::error_code ignored;
        if (outermost != path_ || fs::exists(path_, ignored)) fs::remove_all(outermost, ignored);
        refuse(path_, ec ? system_error_text(ec) : file_in_the_way());
    }
    made_ = outermost;
}

ResultFolder::~ResultFolder() {
    if (made_.empty()) return;
    std::error_code ignored;
    fs::remove_all(made_, ignored);
}

}  // namespace brinmoor::review
