/* SPDX-License-Identifier: MIT
 *
 * Evaluates a few points with the qel_morvak library, as a C program links
 * it. Build and run:
 *
 *   cc -std=c99 evaluate.c $(pkg-config --cflags --libs qel_morvak) -o evaluate
 *   ./evaluate
 *
 * Each line is a point, its verdict and, inside the domain, F1, F2 and the
 * gradient row by row. %.17g prints every double so that it reads back as
 * itself: these are the values qel_morvak_batch prints, to the bit.
 */
#include <stdio.h>

#include <qel_morvak.h>

#define POINTS 4

int main(void)
{
    /* x1, x2 of each point: a C-ordered POINTS-by-2 array. */
    static const double points[2 * POINTS] = {
        0.5, 0.5,   /* the template's point */
        0.25, 0.75, /* another inside */
        1.0, 0.0,   /* in the notch */
        1.5, 0.5,   /* outside the unit square */
    };
    unsigned char verdicts[POINTS];
    double results[6 * POINTS];
    size_t i;
    int j;

    /* The whole design in one call, with the notch refused as -n does. */
    qel_morvak_evaluate_many(POINTS, points, QEL_MORVAK_NOTCH, verdicts, results);
    for (i = 0; i < POINTS; ++i) {
        printf("%.17g %.17g:", points[2 * i], points[2 * i + 1]);
        switch (verdicts[i]) {
        case QEL_MORVAK_INSIDE:
            for (j = 0; j < 6; ++j) {
                printf(" %.17g", results[6 * i + j]);
            }
            printf("\n");
            break;
        case QEL_MORVAK_OUTSIDE_UNIT_SQUARE:
            printf(" outside the unit square\n");
            break;
        default:
            printf(" in the notch\n");
            break;
        }
    }
    return 0;
}
