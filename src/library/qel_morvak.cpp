// The C interface over the model: the same solve_point that the programs
// call, so that every value has their bits.

#include "qel_morvak.h"

#include <cstring>

#include "model/solve_point.h"

namespace qel_morvak {
namespace {

static_assert(static_cast<int>(DomainVerdict::Inside) == QEL_MORVAK_INSIDE);
static_assert(static_cast<int>(DomainVerdict::OutsideUnitSquare) == QEL_MORVAK_OUTSIDE_UNIT_SQUARE);
static_assert(static_cast<int>(DomainVerdict::InNotch) == QEL_MORVAK_IN_NOTCH);
// The six fields in their order, with nothing between them.
static_assert(sizeof(SolveResult) == 6 * sizeof(double));

// Copied byte for byte: the caller's array need not be aligned for a
// record, and a NaN's bits pass unchanged.
void store(const SolveResult& result, double* out)
{
    std::memcpy(out, &result, sizeof result);
}

}  // namespace
}  // namespace qel_morvak

extern "C" {

int qel_morvak_evaluate(double x1, double x2, int flags, double result[6])
{
    using namespace qel_morvak;
    const SolvedPoint solved = solve_point(InputPoint{x1, x2}, (flags & QEL_MORVAK_NOTCH) != 0);
    store(solved.result, result);
    return static_cast<int>(solved.verdict);
}

void qel_morvak_evaluate_many(size_t count, const double* points, int flags, unsigned char* verdicts,
                              double* results)
{
    using namespace qel_morvak;
    const bool notch = (flags & QEL_MORVAK_NOTCH) != 0;
    for (size_t i = 0; i < count; ++i) {
        const SolvedPoint solved = solve_point(InputPoint{points[2 * i], points[2 * i + 1]}, notch);
        verdicts[i] = static_cast<unsigned char>(solved.verdict);
        store(solved.result, results + 6 * i);
    }
}

const char* qel_morvak_version(void)
{
    return QEL_MORVAK_VERSION;
}

}  // extern "C"
