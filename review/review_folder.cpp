#include "review/review_folder.h"

#include <stdexcept>
#include <system_error>

#include "core/files/native_file.h"
#include "core/files/utf8_path.h"
#include "core/text/local_time.h"
#include "history/folder_name.h"
#include "review/review_report.h"

namespace brinmoor::review {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(const fs::path& folder, const std::string& reason) {
    throw std::runtime_error(folder_not_made(folder, reason));
}

}  // namespace

std::string review_folder_name(std::time_t now) {
    return "review-" + history::dated_folder_name(local_time(now));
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
    for (fs::path up = path_.parent_path();
         !up.empty() && up != outermost && !fs::exists(fs::symlink_status(up, ec));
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
