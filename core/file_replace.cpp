#include "file_replace.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "quoted_path.h"
#include "unnamed_file.h"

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

}  // namespace

void replace_file(const fs::path& target, const std::function<void(std::ostream&)>& write_content) {
    const fs::path temp = temporary_beside(target);
    try {
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            if (!out) throw std::runtime_error("cannot create " + quoted_path(target));
            write_content(out);
            out.flush();
            if (!out) throw std::runtime_error("cannot write " + quoted_path(target));
        }
        std::error_code ec;
        fs::rename(temp, target, ec);
        if (ec)
            throw std::runtime_error("cannot replace " + quoted_path(target) + ": " + ec.message());
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
}

void replace_file(const fs::path& target, std::string_view bytes) {
    if (replace_through_unnamed_file(target, bytes, temporary_beside)) return;
    replace_file(target, [bytes](std::ostream& out) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    });
}

}  // namespace brinmoor
