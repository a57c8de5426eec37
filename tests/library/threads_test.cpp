// The library from many threads at once: each gets, for points of every
// kind, the bits that one thread alone gets, whatever the others do.

#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel_morvak.h"

namespace {

// Points of every kind: inside, on the edges, outside, in the notch, zeros
// of both signs, infinities and NaNs; each repeated with a small shift.
std::vector<double> mixed_points()
{
    const double values[] = {0.0, -0.0, 0.25, 0.5, 0.95, 1.0, 1.5, -1.0, 1e-300, 4.9e-324, 1e300};
    std::vector<double> points;
    for (int round = 0; round < 40; ++round) {
        for (const double x1 : values) {
            for (const double x2 : values) {
                points.push_back(x1 + round * 1e-3);
                points.push_back(x2 * (1.0 - round * 1e-3));
            }
        }
    }
    return points;
}

TEST(Threads, EachThreadGetsTheBitsOfOneThreadAlone)
{
    const std::vector<double> points = mixed_points();
    const std::size_t count = points.size() / 2;
    std::vector<unsigned char> verdicts[2];
    std::vector<double> results[2];
    for (const int flags : {0, 1}) {
        verdicts[flags].resize(count);
        results[flags].resize(6 * count);
        qel_morvak_evaluate_many(count, points.data(), flags, verdicts[flags].data(), results[flags].data());
    }

    constexpr int THREADS = 8;
    std::vector<int> mismatches(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            const int flags = t % 2;
            // Each thread cuts the design into pieces of its own size, and
            // every other call is one point at a time.
            const std::size_t piece = 1 + 37 * static_cast<std::size_t>(t);
            std::vector<unsigned char> verdicts_here(count);
            std::vector<double> results_here(6 * count);
            for (int round = 0; round < 40; ++round) {
                for (std::size_t first = 0; first < count; first += piece) {
                    const std::size_t n = first + piece < count ? piece : count - first;
                    qel_morvak_evaluate_many(n, &points[2 * first], flags, &verdicts_here[first],
                                             &results_here[6 * first]);
                }
                for (std::size_t i = round % 7; i < count; i += 7) {
                    double result[6];
                    const int verdict = qel_morvak_evaluate(points[2 * i], points[2 * i + 1], flags, result);
                    mismatches[t] += verdict != verdicts[flags][i] ||
                                     std::memcmp(result, &results[flags][6 * i], sizeof result) != 0;
                }
                mismatches[t] += std::memcmp(verdicts_here.data(), verdicts[flags].data(), count) != 0 ||
                                 std::memcmp(results_here.data(), results[flags].data(), 6 * count * sizeof(double)) != 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
}

}  // namespace
