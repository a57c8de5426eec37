/*
 * Maps a domain verdict to the refusal text printed for it; the notch verdict adds the notch rule
 * and names the -n option.
 */
#include "report/messages.h"

namespace qel_morvak {

std::string_view domain_message(DomainVerdict verdict)
{
    switch (verdict) {
    case DomainVerdict::OutsideUnitSquare:
        return "\nError: input point is out of domain.\n"
               "Expected domain is: X1, X2 in [0.0, 1.0].\n\n";
    case DomainVerdict::InNotch:
        return "\nError: input point is out of domain.\n"
               "Expected domain is: X1, X2 in [0.0, 1.0]; X1 - X2 =< 0.95.\n"
               "Forced undefined behavior in X1 - X2 > 0.95 was requested by -n option.\n\n";
    case DomainVerdict::Inside:
        break;
    }
    // Inside, and any value outside the listed enumerators, yields an empty view.
    return {};
}

}  // namespace qel_morvak
