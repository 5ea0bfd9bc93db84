#include "core/text/local_time.h"

namespace brinmoor {

std::tm local_time(std::time_t t) {
    std::tm local{};
    // std::localtime shares one buffer between threads; these two do not.
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

}  // namespace brinmoor
