/*
 * Checks the point against the domain, with the notch when asked, and evaluates it only on an
 * Inside verdict; any other verdict comes back with six NaNs.
 */
#include "model/solve_point.h"

#include "model/evaluate_point.h"
#include "model/ieee_sqrt.h"

namespace qel_morvak {

SolvedPoint solve_point(const InputPoint& point, bool notch)
{
    const DomainVerdict verdict = check_domain(point, notch);
    if (verdict != DomainVerdict::Inside) {
        const double refused = default_nan();
        return {verdict, {refused, refused, refused, refused, refused, refused}};
    }
    return {verdict, evaluate_point(point)};
}

}  // namespace qel_morvak
