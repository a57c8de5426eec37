/*
 * Declares, with C linkage for C++ callers, the four wrappers compiled as C that forward to the
 * library, so tests compare a C caller's answers.
 */
#ifndef QEL_MORVAK_C_CALLER_H
#define QEL_MORVAK_C_CALLER_H

/* c_caller.c's functions: each calls the library from C. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int c_caller_evaluate(double x1, double x2, int flags, double result[6]);
void c_caller_evaluate_many(size_t count, const double *points, int flags, unsigned char *verdicts,
                            double *results);
const char *c_caller_version(void);
const char *c_caller_header_version(void);

#ifdef __cplusplus
}
#endif

#endif
