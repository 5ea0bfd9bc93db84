/*
 * Asks Windows to schedule the calling thread below normal, ignoring refusal.
 */
#include "core/export/background_priority.h"

#include <windows.h>

namespace brinmoor {

void lower_this_threads_priority() noexcept {
    (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace brinmoor
