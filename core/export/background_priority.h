#pragma once
// Work that may wait behind the work a user waits on: the calling thread gets
// a lower scheduling priority, so that it takes the processor when the
// requests leave it free rather than delaying their replies. Best effort: a
// system that refuses leaves the priority as it was.

namespace brinmoor {

void lower_this_threads_priority() noexcept;

}  // namespace brinmoor
