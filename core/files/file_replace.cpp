#include "core/files/file_replace.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <system_error>

#include "core/files/native_file.h"
#include "core/files/quoted_path.h"
#include "core/files/unnamed_file.h"

namespace brinmoor {
namespace fs = std::filesystem;

namespace {

// Enough of the target's name to tell whose a leftover was, and short enough
// that the temporary name fits wherever the target's own name does.
constexpr std::size_t kept_name_bytes = 32;

// A name beside the target that no other writer of this process or an earlier
// run picks: the head of the target's name, the clock and a counter.
fs::path temporary_beside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::u8string head = target.filename().u8string();
    if (head.size() > kept_name_bytes) {
        // Never cut a character in two.
        std::size_t cut = kept_name_bytes;
        while (cut > 0 && (static_cast<unsigned char>(head[cut]) & 0xC0) == 0x80) --cut;
        head.resize(cut);
    }
    fs::path name(head);
    name += ".tmp-" + std::to_string(stamp) + "-" + std::to_string(counter++);
    return target.parent_path() / name;
}

// Hands what the writer streams to the new file in slices. A failure is kept
// for the caller, who rethrows it with the system's words; the stream only
// goes bad.
class NewFileBuffer : public std::streambuf {
public:
    explicit NewFileBuffer(NewFile& file) : file_(file) { setp(buffer_, buffer_ + sizeof buffer_); }

    void rethrow_failure() const {
        if (failure_) std::rethrow_exception(failure_);
    }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain() {
        if (failure_) return false;
        try {
            file_.write(std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
        } catch (...) {
            failure_ = std::current_exception();
            return false;
        }
        setp(buffer_, buffer_ + sizeof buffer_);
        return true;
    }

    NewFile& file_;
    std::exception_ptr failure_;
    char buffer_[64 * 1024];
};

// Writes a new file at temp through write, then names it target. An earlier
// target is replaced only once the new file is on the disk, so that a power
// cut leaves one of the two whole; a new name needs no such wait.
void write_and_rename(const fs::path& temp, const fs::path& target, Flush flush,
                      const std::function<void(NewFile&)>& write) {
    std::optional<NewFile> file;
    try {
        file.emplace(temp, target);
        write(*file);
        std::error_code ec;
        if (flush == Flush::Always || fs::exists(target, ec)) file->flush_to_disk();
        file->close();
        rename_over(temp, target);
    } catch (...) {
        if (file) {
            file.reset();
            std::error_code ignored;
            fs::remove(temp, ignored);
        }
        throw;
    }
}

}  // namespace

void replace_file(const fs::path& target, const std::function<void(std::ostream&)>& write_content) {
    write_and_rename(temporary_beside(target), target, Flush::WhenReplacing, [&](NewFile& file) {
        NewFileBuffer buffer(file);
        std::ostream out(&buffer);
        try {
            write_content(out);
            out.flush();
        } catch (...) {
            // The system's reason says more than the writer's stream failing.
            buffer.rethrow_failure();
            throw;
        }
        buffer.rethrow_failure();
        if (!out) throw std::runtime_error("cannot write " + quoted_path(target));
    });
}

void replace_file(const fs::path& target, std::string_view bytes, Flush flush) {
    if (replace_through_unnamed_file(target, bytes, flush == Flush::Always, temporary_beside))
        return;
    write_and_rename(temporary_beside(target), target, flush,
                     [bytes](NewFile& file) { file.write(bytes); });
}

}  // namespace brinmoor
