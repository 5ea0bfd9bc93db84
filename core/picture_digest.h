#pragma once
// A picture's digest, recorded by each dated run so that the next one can tell
// an unchanged picture without reading the earlier file back from the disk.

#include <cstdint>
#include <string_view>

namespace brinmoor {

// XXH64 of the bytes with seed 0: fast enough to cost nothing beside the
// picture's own decoding, and any change to the bytes changes it but by
// chance of 2^-64.
std::uint64_t picture_digest(std::string_view bytes) noexcept;

}  // namespace brinmoor
