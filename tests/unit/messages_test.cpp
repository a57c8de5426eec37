/*
 * Pins the exact text domain_message returns for each DomainVerdict, including the empty string
 * for a point inside the domain.
 */
#include "report/messages.h"

#include <gtest/gtest.h>

namespace qel_morvak::test {
namespace {

TEST(DomainMessage, IsTheVerdictsOwnText)
{
    EXPECT_EQ(domain_message(DomainVerdict::OutsideUnitSquare),
              "\nError: input point is out of domain.\nExpected domain is: X1, X2 in [0.0, 1.0].\n\n");
    // Only the notch verdict adds the X1 - X2 bound and the line naming the -n option.
    EXPECT_EQ(domain_message(DomainVerdict::InNotch),
              "\nError: input point is out of domain.\nExpected domain is: X1, X2 in [0.0, 1.0]; X1 - X2 =< 0.95.\n"
              "Forced undefined behavior in X1 - X2 > 0.95 was requested by -n option.\n\n");
    EXPECT_EQ(domain_message(DomainVerdict::Inside), "");
}

}  // namespace
}  // namespace qel_morvak::test
