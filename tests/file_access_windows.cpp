/*
 * Nothing is switched here, and bites() says so with a constant false.
 */
#include "tests/file_access.h"

namespace brinmoor::test_support {

AsOtherUser::AsOtherUser() = default;
AsOtherUser::~AsOtherUser() = default;
bool AsOtherUser::bites() const { return false; }

}  // namespace brinmoor::test_support
