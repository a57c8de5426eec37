#ifndef QEL_MORVAK_LIBRARY_LOOPS_H
#define QEL_MORVAK_LIBRARY_LOOPS_H

/* The library benchmark's ways other than the library (library_loops.c):
 * each fills verdicts and results for count points, without the notch, as
 * qel_morvak_evaluate_many does, with the same bits. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The model's arithmetic written out in a plain C loop. */
void plain_loop(size_t count, const double *points, unsigned char *verdicts, double *results);

/* The same on two points at a time in SSE2 registers (sqrtpd, divpd, no
 * FMA); 0 where the processor has no SSE2, and nothing is done. */
int sse2_loop(size_t count, const double *points, unsigned char *verdicts, double *results);

/* Writes the 48 bytes of results of each point and nothing else: the
 * memory's limit for any way. */
void write_only(size_t count, double *results);

#ifdef __cplusplus
}
#endif

#endif
