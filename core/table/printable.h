#pragma once
// Whether a character stands as it is inside an array's printed form, by the
// Unicode 11.0 general categories (pinned, not the system's Unicode).

namespace brinmoor {

// True unless code_point is of a category Other (Cc, Cf, Cs, Co, Cn) or
// Separator (Zs, Zl, Zp) in Unicode 11.0; the ASCII blank is printable. Code
// points beyond U+10FFFF are not printable.
bool is_printable(char32_t code_point);

}  // namespace brinmoor
