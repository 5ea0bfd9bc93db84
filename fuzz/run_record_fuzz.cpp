// A run's record read fast for its persons and read whole must agree on any
// bytes: both take it or both refuse it, and what both take names the same
// persons.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "history/run_marker.h"
#include "history/run_persons.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto full = brinmoor::history::run_record_of(text);
    const auto fast = brinmoor::history::run_persons_of(text);
    if (full.has_value() != fast.has_value()) std::abort();
    if (!full) return 0;
    if (full->address != fast->address || full->persons.size() != fast->persons.size())
        std::abort();
    for (std::size_t i = 0; i < full->persons.size(); ++i) {
        const auto& a = full->persons[i];
        const auto& b = fast->persons[i];
        if (a.person_id != b.person_id || a.user_id != b.user_id ||
            a.name.has_value() != b.name.has_value() || (a.name && *a.name != *b.name))
            std::abort();
    }
    return 0;
}
