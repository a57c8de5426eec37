#pragma once

#include <cstdint>

namespace qel_morvak {

// The NaN of an invalid operation as every platform must compute and print
// it: quiet, sign bit set, empty payload.
inline constexpr std::uint64_t DEFAULT_NAN_BITS = 0xFFF8000000000000u;

struct InputPoint {
    double X1;
    double X2;
};

// The gradient is stored row by row: row i belongs to Fi, column j to Xj.
struct SolveResult {
    double F1;
    double F2;
    double dF1_dX1;
    double dF1_dX2;
    double dF2_dX1;
    double dF2_dX2;
};

}  // namespace qel_morvak
