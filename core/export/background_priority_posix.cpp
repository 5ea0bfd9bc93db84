#include "core/export/background_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace brinmoor {

void lower_this_threads_priority() noexcept {
    // On Linux a thread has a nice value of its own, addressed by its id.
    const id_t thread = static_cast<id_t>(gettid());
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, thread);
    if (nice == -1 && errno != 0) return;
    (void)setpriority(PRIO_PROCESS, thread, std::min(nice + 10, 19));
}

}  // namespace brinmoor
