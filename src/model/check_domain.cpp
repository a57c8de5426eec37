#include "model/check_domain.h"

namespace qel_morvak {

DomainVerdict check_domain(const InputPoint& point, bool notch)
{
    if (point.X1 < 0.0 || point.X1 > 1.0 || point.X2 < 0.0 || point.X2 > 1.0) {
        return DomainVerdict::OutsideUnitSquare;
    }
    if (notch) {
        // Compared as a rounded double: (1, 0.05) rounds to NOTCH_LIMIT and
        // is accepted, which an exact or wider difference would refuse.
        const double difference = point.X1 - point.X2;
        if (difference > NOTCH_LIMIT) {
            return DomainVerdict::InNotch;
        }
    }
    return DomainVerdict::Inside;
}

}  // namespace qel_morvak
