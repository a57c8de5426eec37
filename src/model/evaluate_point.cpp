#include "model/evaluate_point.h"

#include <cmath>

#include "model/ieee_sqrt.h"

namespace qel_morvak {

// The function and its exact partial derivatives, with g = 1 + 9 X2:
//
//   F1 = X1                        dF1/dX1 = 1, dF1/dX2 = 0
//   F2 = g (1 - sqrt(X1 / g))      dF2/dX1 = -0.5 sqrt(g / X1)
//                                  dF2/dX2 = 9 (1 - 0.5 sqrt(X1 / g))
//
// Mathematically equal forms round differently: each line below is one
// binary64 operation, in the order that defines the results. The letters
// name the steps: p = 9 X2, q = X1 / g, s = sqrt(q), d = 1 - s; r = g / X1,
// t = sqrt(r); h = 0.5 s, e = 1 - h.
SolveResult evaluate_point(const InputPoint& point)
{
    const double X1 = point.X1;
    const double p = point.X2 * 9.0;
    const double g = 1.0 + p;

    const double q = X1 / g;
    const double s = ieee_sqrt(q);
    const double d = 1.0 - s;

    // The root of g / X1 is taken on its own rounded quotient, not derived
    // from s; it overflows to infinity for X1 = +0 and for tiny X1.
    const double r = g / X1;
    const double t = ieee_sqrt(r);

    const double h = s * 0.5;
    const double e = 1.0 - h;

    SolveResult result;
    result.F1 = X1;
    result.F2 = d * g;
    result.dF1_dX1 = 1.0;
    result.dF1_dX2 = 0.0;
    // t is NaN for X1 = -0 only (the root of -infinity), and then the result
    // is that same default NaN. It is chosen here, not left to the product:
    // processors disagree on the NaN an operation on a NaN gives (RISC-V's
    // is always positive, and a negation would flip the sign anywhere).
    result.dF2_dX1 = std::isnan(t) ? default_nan() : t * -0.5;
    result.dF2_dX2 = e * 9.0;
    // A NaN coordinate passes the domain rules (it compares false
    // everywhere), and the values it reaches are NaNs of the processor's
    // choosing (x86 keeps the coordinate's payload, RISC-V gives its
    // positive canonical NaN) or the coordinate itself (F1): each is the
    // default NaN instead. The programs read no NaN; a library caller may
    // pass one.
    if (std::isnan(X1) || std::isnan(point.X2)) {
        result.F1 = std::isnan(result.F1) ? default_nan() : result.F1;
        result.F2 = default_nan();
        result.dF2_dX1 = default_nan();
        result.dF2_dX2 = default_nan();
    }
    return result;
}

}  // namespace qel_morvak
