#pragma once
// The system's local time, the one place that knows each platform's call.

#include <ctime>

namespace brinmoor {

// The calendar time of `t` in the system's time zone (tm_isdst as the system sets it).
[[nodiscard]] std::tm local_time(std::time_t t);

}  // namespace brinmoor
