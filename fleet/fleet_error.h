#pragma once
// The fleet run's own error, for every part of it and for its fronts.

#include <stdexcept>

namespace brinmoor::fleet {

// A run refused before anything is sent or made (two addresses that give one
// folder, a folder that cannot be made); the message is one Japanese line.
// The console ends with exit status 2 on it, as for a wrong command line.
class FleetRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace brinmoor::fleet
