#include "file_replace.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace brinmoor {
namespace fs = std::filesystem;

namespace {

// A name beside the target that no other writer of this process or an earlier
// run picks: the target's name, a counter and the clock.
fs::path temporary_beside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path name = target.filename();
    name += ".tmp-" + std::to_string(stamp) + "-" + std::to_string(counter++);
    return target.parent_path() / name;
}

std::string describe(const fs::path& p) {
    auto u8 = p.u8string();
    return "'" + std::string(u8.begin(), u8.end()) + "'";
}

}  // namespace

void replace_file(const fs::path& target, const std::function<void(std::ostream&)>& write_content) {
    const fs::path temp = temporary_beside(target);
    try {
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            if (!out) throw std::runtime_error("cannot create " + describe(target));
            write_content(out);
            out.flush();
            if (!out) throw std::runtime_error("cannot write " + describe(target));
        }
        std::error_code ec;
        fs::rename(temp, target, ec);
        if (ec)
            throw std::runtime_error("cannot replace " + describe(target) + ": " + ec.message());
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
}

void replace_file(const fs::path& target, std::string_view bytes) {
    replace_file(target, [bytes](std::ostream& out) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    });
}

}  // namespace brinmoor
