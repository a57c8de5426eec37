// SPDX-License-Identifier: MIT
//
// Evaluates a few points with the qel_morvak library, one call a point,
// and prints what ../evaluate.c prints: each point, its verdict and, inside
// the domain, F1, F2 and the gradient row by row, with the digits that read
// back as the same doubles (the bits of qel_morvak_batch).

#include <array>
#include <cstdio>

#include <qel_morvak.h>

int main()
{
    constexpr std::array<std::array<double, 2>, 4> points{{
        {0.5, 0.5},   // the template's point
        {0.25, 0.75}, // another inside
        {1.0, 0.0},   // in the notch
        {1.5, 0.5},   // outside the unit square
    }};
    for (const auto& [x1, x2] : points) {
        double result[6];
        const int verdict = qel_morvak_evaluate(x1, x2, QEL_MORVAK_NOTCH, result);
        std::printf("%.17g %.17g:", x1, x2);
        if (verdict == QEL_MORVAK_INSIDE) {
            for (const double value : result) {
                std::printf(" %.17g", value);
            }
            std::printf("\n");
        } else if (verdict == QEL_MORVAK_OUTSIDE_UNIT_SQUARE) {
            std::printf(" outside the unit square\n");
        } else {
            std::printf(" in the notch\n");
        }
    }
    return 0;
}
