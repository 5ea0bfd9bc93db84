#pragma once
// What every part of the roster library reports: the coding a roster's bytes
// were read in, and why a roster cannot be read at all. Only the standard
// library, so the parts include it and not one another.

#include <stdexcept>

namespace brinmoor::roster {

// The coding of a roster's bytes, as read.
enum class Encoding { Utf8, Utf8WithBom, Cp932 };

// A roster that cannot be read at all: nothing is converted. The message says
// what is wrong (empty, a repeated header name and its column, not text) and,
// from read_roster, names the file.
class RosterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace brinmoor::roster
