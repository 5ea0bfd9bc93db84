/*
 * Holds one process-wide token, constructed on the first call, thread-safely.
 */
#include "cancellation.h"

namespace brinmoor {

const CancelToken& never_cancelled() {
    static const CancelToken token;
    return token;
}

}  // namespace brinmoor
