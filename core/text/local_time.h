#pragma once
// The system's local time in one place: the C library's thread-safe call is
// localtime_s on Windows and localtime_r elsewhere.

#include <ctime>

namespace brinmoor {

// The calendar time of `t` in the system's time zone (tm_isdst as the system sets it).
[[nodiscard]] std::tm local_time(std::time_t t);

}  // namespace brinmoor
