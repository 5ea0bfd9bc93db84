/*
 * Swaps the calling thread's filesystem user id away from root for the guard's lifetime.
 */
#include "tests/file_access.h"

#include <sys/fsuid.h>
#include <unistd.h>

namespace brinmoor::test_support {

namespace {
constexpr uid_t nobody = 65534;
}

AsOtherUser::AsOtherUser() {
    if (::geteuid() != 0) return;
    ::setfsuid(nobody);
    // setfsuid reports no error, only the previous id, so a second call with the invalid id -1
    // reads back whether the switch took.
    active_ = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == nobody;
}

AsOtherUser::~AsOtherUser() {
    if (active_) ::setfsuid(0);
}

bool AsOtherUser::bites() const { return ::geteuid() != 0 || active_; }

}  // namespace brinmoor::test_support
