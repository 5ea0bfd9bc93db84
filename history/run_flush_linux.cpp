#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/export/face_image.h"
#include "core/files/native_file.h"
#include "history/run_flush.h"

namespace brinmoor::history {

namespace fs = std::filesystem;

namespace {

struct Folder {
    int fd;
    explicit Folder(const fs::path& folder)
        : fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd < 0) throw file_error("cannot flush", folder, errno);
    }
    ~Folder() { ::close(fd); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

}  // namespace

void write_new_picture(const fs::path& picture, std::string_view bytes) {
    write_face_image(picture, bytes);
    // Only starts the writing, and may fail without harm: the run's flush at
    // its end waits for these bytes and reports a write that failed.
    const int fd = ::open(picture.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

void flush_run(const fs::path& run, const std::vector<fs::path>&) {
    const Folder folder(run);
    // One flush of everything waiting for this file system: far cheaper than
    // a flush per picture, each of which waits for the disk on its own. Since
    // Linux 5.8 it also reports a write that failed since the files were
    // written.
    if (::syncfs(folder.fd) != 0) throw file_error("cannot flush", run, errno);
    flush_folder(run / "faces");
    flush_folder(run);
}

void flush_folder(const fs::path& folder) {
    const Folder open(folder);
    if (::fsync(open.fd) != 0) throw file_error("cannot flush", folder, errno);
}

}  // namespace brinmoor::history
