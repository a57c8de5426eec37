// The C library against the limits of its work, every way side by side in
// one run, on the same 10^6 random points of the unit square (seeded):
// - qel_morvak_evaluate_many, through the shared library;
// - a loop that calls the model's own function (solve_point) directly, as
//   the library does inside: the interface's cost is the difference;
// - the model's arithmetic in a plain C loop, and in packed SSE2 doubles
//   (sqrtpd, divpd, no FMA);
// - writing the 48 bytes of results a point and nothing else: the memory's
//   limit for any way.
// Before any timing, every way's bits are checked against the library's.
// bench/library.sh runs it and gives each way's ratio to the memory limit.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "library_loops.h"
#include "model/solve_point.h"
#include "qel_morvak.h"

namespace {

constexpr std::size_t POINTS = 1000000;

struct Arrays {
    std::vector<double> points;
    std::vector<unsigned char> verdicts;
    std::vector<double> results;
};

// Filled and written once before any way runs: no way pays for the first
// touch of its pages.
Arrays& arrays()
{
    static Arrays* const made = [] {
        auto* a = new Arrays;
        std::mt19937_64 random(20261213);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        a->points.resize(2 * POINTS);
        for (double& value : a->points) {
            value = unit(random);
        }
        a->verdicts.assign(POINTS, 0);
        a->results.assign(6 * POINTS, 0.0);
        return a;
    }();
    return *made;
}

void model_loop(std::size_t count, const double* points, unsigned char* verdicts, double* results)
{
    for (std::size_t i = 0; i < count; ++i) {
        const qel_morvak::SolvedPoint solved =
            qel_morvak::solve_point(qel_morvak::InputPoint{points[2 * i], points[2 * i + 1]}, false);
        verdicts[i] = static_cast<unsigned char>(solved.verdict);
        std::memcpy(results + 6 * i, &solved.result, sizeof solved.result);
    }
}

void library(std::size_t count, const double* points, unsigned char* verdicts, double* results)
{
    qel_morvak_evaluate_many(count, points, 0, verdicts, results);
}

void sse2(std::size_t count, const double* points, unsigned char* verdicts, double* results)
{
    sse2_loop(count, points, verdicts, results);
}

// Each way's verdicts and values, bit for bit, are the library's.
bool same_bits_as_the_library()
{
    Arrays& a = arrays();
    std::vector<unsigned char> verdicts(POINTS);
    std::vector<double> results(6 * POINTS);
    qel_morvak_evaluate_many(POINTS, a.points.data(), 0, verdicts.data(), results.data());
    using Way = void (*)(std::size_t, const double*, unsigned char*, double*);
    const struct {
        const char* name;
        Way way;
    } ways[] = {{"model loop", model_loop}, {"plain C loop", plain_loop}, {"SSE2 loop", sse2}};
    bool same = true;
    for (const auto& way : ways) {
        if (std::strcmp(way.name, "SSE2 loop") == 0 && sse2_loop(0, nullptr, nullptr, nullptr) == 0) {
            continue;
        }
        std::memset(a.verdicts.data(), 0xAA, POINTS);
        std::memset(a.results.data(), 0xAA, 6 * POINTS * sizeof(double));
        way.way(POINTS, a.points.data(), a.verdicts.data(), a.results.data());
        if (a.verdicts != verdicts ||
            std::memcmp(a.results.data(), results.data(), 6 * POINTS * sizeof(double)) != 0) {
            std::fprintf(stderr, "the %s does not give the library's bits\n", way.name);
            same = false;
        }
    }
    return same;
}

template <void (*Way)(std::size_t, const double*, unsigned char*, double*)>
void evaluate(benchmark::State& state)
{
    Arrays& a = arrays();
    for (auto _ : state) {
        Way(POINTS, a.points.data(), a.verdicts.data(), a.results.data());
        benchmark::DoNotOptimize(a.results.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * POINTS));
}

void memory_limit(benchmark::State& state)
{
    Arrays& a = arrays();
    for (auto _ : state) {
        write_only(POINTS, a.results.data());
        benchmark::DoNotOptimize(a.results.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * POINTS));
}

BENCHMARK(evaluate<library>)->Name("library/qel_morvak_evaluate_many")->Unit(benchmark::kMillisecond);
BENCHMARK(evaluate<model_loop>)->Name("model/solve_point_loop")->Unit(benchmark::kMillisecond);
BENCHMARK(evaluate<plain_loop>)->Name("limit/plain_c_loop")->Unit(benchmark::kMillisecond);
BENCHMARK(evaluate<sse2>)->Name("limit/sse2_loop")->Unit(benchmark::kMillisecond);
BENCHMARK(memory_limit)->Name("limit/write_48_bytes")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!same_bits_as_the_library()) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
