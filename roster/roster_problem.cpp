/*
 * Maps a picture fault to the problem kind of the same name, with a value outside the four cases
 * falling back to Undecodable.
 */
#include "roster/roster_problem.h"

namespace brinmoor::roster {

ProblemKind problem_of(picture::Fault fault) {
    switch (fault) {
        case picture::Fault::NotAPicture: return ProblemKind::NotAPicture;
        case picture::Fault::CutShort: return ProblemKind::CutShort;
        case picture::Fault::TooLarge: return ProblemKind::TooLarge;
        case picture::Fault::Undecodable: return ProblemKind::Undecodable;
    }
    return ProblemKind::Undecodable;
}

}  // namespace brinmoor::roster
