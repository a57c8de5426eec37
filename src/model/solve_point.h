#pragma once

#include "model/check_domain.h"
#include "model/types.h"

namespace qel_morvak {

struct SolvedPoint {
    DomainVerdict verdict;
    SolveResult result;
};

// The domain rules with notch, then the evaluation of a point they let
// through. A refused point's six values are the default NaN: a caller that
// ignores the verdict cannot take them for numbers, and their bits are the
// same on every platform.
SolvedPoint solve_point(const InputPoint& point, bool notch);

}  // namespace qel_morvak
