/* The header as a C99 program sees it (compiled with -std=c99
 * -pedantic-errors), and the library called from C. */
#include "qel_morvak.h"

#include "c_caller.h"

int c_caller_evaluate(double x1, double x2, int flags, double result[6])
{
    return qel_morvak_evaluate(x1, x2, flags, result);
}

void c_caller_evaluate_many(size_t count, const double *points, int flags, unsigned char *verdicts,
                            double *results)
{
    qel_morvak_evaluate_many(count, points, flags, verdicts, results);
}

const char *c_caller_version(void)
{
    return qel_morvak_version();
}

const char *c_caller_header_version(void)
{
    return QEL_MORVAK_VERSION;
}
