// The C library against the batch program's own code: the input is read as
// pairs of doubles (16 bytes each, any bit pattern), and each point's
// verdict and six values from qel_morvak_evaluate, with and without the
// notch, must be what the batch program's rows for that point say (see
// tests/library/library_contract.h). qel_morvak_evaluate_many on all the
// pairs at once must give the same bits as the calls one by one.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library_contract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t count = size / 16;
    std::vector<double> points(2 * count);
    if (count != 0) {
        std::memcpy(points.data(), data, 16 * count);
    }
    for (const int flags : {0, QEL_MORVAK_NOTCH}) {
        std::vector<unsigned char> verdicts(count);
        std::vector<double> results(6 * count);
        qel_morvak_evaluate_many(count, points.data(), flags, verdicts.data(), results.data());
        for (std::size_t i = 0; i < count; ++i) {
            double result[6];
            const int verdict = qel_morvak_evaluate(points[2 * i], points[2 * i + 1], flags, result);
            const std::string breach =
                qel_morvak::test::library_breach_of_point(points[2 * i], points[2 * i + 1], flags != 0, verdict, result);
            if (!breach.empty()) {
                std::fprintf(stderr, "%s%s\n", flags != 0 ? "with the notch: " : "", breach.c_str());
                std::abort();
            }
            if (verdict != verdicts[i] || std::memcmp(result, &results[6 * i], sizeof result) != 0) {
                std::fprintf(stderr, "point %zu: qel_morvak_evaluate_many differs from qel_morvak_evaluate\n", i);
                std::abort();
            }
        }
    }
    return 0;
}
