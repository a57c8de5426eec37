/* SPDX-License-Identifier: MIT
 *
 * qel_morvak: the two-variable ZDT1 test function and its Jacobian, with the
 * very bits of the qel_morvak and qel_morvak_batch programs on every
 * platform. Valid C99 and C++; link with -lqel_morvak (pkg-config
 * qel_morvak), or qel_morvak::qel_morvak in CMake.
 *
 * Every function here keeps no state, allocates nothing, does no I/O and
 * never stops the process: any number of threads may call them at once.
 */
#ifndef QEL_MORVAK_H
#define QEL_MORVAK_H

#include <stddef.h>

/* The version of the project this header belongs to. The library's
 * SONAME (libqel_morvak.so.1) changes with the major version alone. */
#define QEL_MORVAK_VERSION_MAJOR 1
#define QEL_MORVAK_VERSION_MINOR 0
#define QEL_MORVAK_VERSION_PATCH 0
#define QEL_MORVAK_VERSION "1.0.0"

/* Exported from the shared library; nothing else is. */
#if defined(QEL_MORVAK_BUILDING_SHARED) && (defined(_WIN32) || defined(__CYGWIN__))
#define QEL_MORVAK_API __declspec(dllexport)
#elif defined(QEL_MORVAK_BUILDING_SHARED) && defined(__GNUC__)
#define QEL_MORVAK_API __attribute__((visibility("default")))
#else
#define QEL_MORVAK_API
#endif

/* Verdicts of the domain rules, as the programs give them: */
#define QEL_MORVAK_INSIDE 0              /* evaluated */
#define QEL_MORVAK_OUTSIDE_UNIT_SQUARE 1 /* X1 or X2 outside [0, 1] */
#define QEL_MORVAK_IN_NOTCH 2            /* X1 - X2 > 0.95, with QEL_MORVAK_NOTCH */

/* Flags: refuse the notch too, as the programs' -n does. Other bits are
 * reserved; give them as 0. */
#define QEL_MORVAK_NOTCH 1

#ifdef __cplusplus
extern "C" {
#endif

/* Evaluates the point (x1, x2): the domain rules first (the unit square,
 * then with QEL_MORVAK_NOTCH the corner where the rounded difference
 * x1 - x2 exceeds the double nearest 0.95), then, for a point they let
 * through, F1, F2 and their partial derivatives.
 *
 * result (six doubles) receives F1, F2, dF1/dX1, dF1/dX2, dF2/dX1, dF2/dX2,
 * each with the bits that qel_morvak_batch prints for that point. A NaN
 * coordinate passes the domain rules, as in the programs; every value it
 * reaches is then the quiet NaN below (F1 is x1, dF1/dX1 is 1 and dF1/dX2
 * is 0 whatever the point). For a refused point all six are the quiet NaN with bits
 * 0xFFF8000000000000 (sign set, empty payload: qel_morvak_batch prints it
 * as "-nan"), so that a caller who ignores the verdict cannot take them for
 * numbers.
 *
 * Returns the verdict: QEL_MORVAK_INSIDE, QEL_MORVAK_OUTSIDE_UNIT_SQUARE or
 * QEL_MORVAK_IN_NOTCH. */
QEL_MORVAK_API int qel_morvak_evaluate(double x1, double x2, int flags, double result[6]);

/* Evaluates count points as qel_morvak_evaluate does, one after another:
 * - points holds 2 * count doubles, x1 and x2 of each point in turn (a
 *   C-ordered count-by-2 array);
 * - verdicts receives count verdicts, one byte each;
 * - results receives 6 * count doubles, the six values of each point in
 *   turn (count-by-6).
 * The arrays must not overlap. With count 0 nothing is read or written and
 * the pointers may be null. */
QEL_MORVAK_API void qel_morvak_evaluate_many(size_t count, const double *points, int flags,
                                             unsigned char *verdicts, double *results);

/* The version of the library as loaded, such as "1.0.0"; a string that
 * lives as long as the process. It equals QEL_MORVAK_VERSION of the header
 * the library was built with. */
QEL_MORVAK_API const char *qel_morvak_version(void);

#ifdef __cplusplus
}
#endif

#endif /* QEL_MORVAK_H */
