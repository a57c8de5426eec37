// SPDX-License-Identifier: MIT
//
// The qel_morvak library as a pagmo problem: the two-variable ZDT1 on
// [0, 1]^2, its two objectives with their bits from qel_morvak_batch, the
// gradient with its sparsity, and a whole population evaluated in one call
// (batch_fitness, through qel_morvak_evaluate_many). NSGA-II then evolves a
// population on it, evaluating each generation in one batch.
//
// Built by examples/cmake (CMakeLists.txt) where pagmo is found (Debian:
// libpagmo-dev); run it with no arguments. It checks itself and exits with
// status 1 if a check fails:
// - the gradient agrees with pagmo's finite differences;
// - batch_fitness gives each individual the bits of fitness;
// - the front found reaches 98% of the exact front's hypervolume.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <pagmo/algorithms/nsga2.hpp>
#include <pagmo/batch_evaluators/member_bfe.hpp>
#include <pagmo/bfe.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/types.hpp>
#include <pagmo/utils/gradients_and_hessians.hpp>
#include <pagmo/utils/hypervolume.hpp>
#include <pagmo/utils/multi_objective.hpp>

#include <qel_morvak.h>

// A user-defined problem: pagmo finds each member by its name.
struct QelMorvakZdt1 {
    // F1, F2 at x. The bounds keep every point in the domain, so the
    // verdict is always QEL_MORVAK_INSIDE.
    pagmo::vector_double fitness(const pagmo::vector_double& x) const
    {
        double result[6];
        qel_morvak_evaluate(x[0], x[1], 0, result);
        return {result[0], result[1]};
    }

    // Each decision vector in turn, n-by-2, in; n-by-2 objectives out.
    pagmo::vector_double batch_fitness(const pagmo::vector_double& xs) const
    {
        const std::size_t count = xs.size() / 2;
        std::vector<unsigned char> verdicts(count);
        std::vector<double> results(6 * count);
        qel_morvak_evaluate_many(count, xs.data(), 0, verdicts.data(), results.data());
        pagmo::vector_double objectives(2 * count);
        for (std::size_t i = 0; i < count; ++i) {
            objectives[2 * i] = results[6 * i];
            objectives[2 * i + 1] = results[6 * i + 1];
        }
        return objectives;
    }

    std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const
    {
        return {{0.0, 0.0}, {1.0, 1.0}};
    }

    pagmo::vector_double::size_type get_nobj() const
    {
        return 2;
    }

    // dF1/dX2 is 0 everywhere, so it is left out of the sparsity pattern:
    // the gradient holds dF1/dX1, dF2/dX1 and dF2/dX2, in the pattern's
    // order. (dF2/dX1 is -infinity at X1 = 0.)
    pagmo::vector_double gradient(const pagmo::vector_double& x) const
    {
        double result[6];
        qel_morvak_evaluate(x[0], x[1], 0, result);
        return {result[2], result[4], result[5]};
    }

    pagmo::sparsity_pattern gradient_sparsity() const
    {
        return {{0, 0}, {1, 0}, {1, 1}};
    }

    std::string get_name() const
    {
        return "ZDT1 (two variables), qel_morvak " + std::string(qel_morvak_version());
    }
};

int main()
{
    const pagmo::problem problem{QelMorvakZdt1{}};
    int failures = 0;

    // The gradient against central differences at an inner point.
    const pagmo::vector_double x{0.3, 0.2};
    const pagmo::vector_double estimate =
        pagmo::estimate_gradient_h([&](const pagmo::vector_double& y) { return problem.fitness(y); }, x);
    const pagmo::vector_double gradient = problem.gradient(x);
    const pagmo::sparsity_pattern pattern = problem.gradient_sparsity();
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        const double expected = estimate[pattern[k].first * 2 + pattern[k].second];
        if (std::fabs(gradient[k] - expected) > 1e-6 * (1.0 + std::fabs(expected))) {
            std::printf("gradient entry (%zu, %zu): %.17g, finite differences %.17g\n", pattern[k].first,
                        pattern[k].second, gradient[k], expected);
            ++failures;
        }
    }

    // NSGA-II, every generation evaluated in one batch_fitness call.
    const pagmo::bfe batch{pagmo::member_bfe{}};
    constexpr unsigned POPULATION = 100;
    constexpr unsigned GENERATIONS = 250;
    constexpr unsigned SEED = 20261213;
    pagmo::nsga2 nsga2{GENERATIONS, 0.95, 10.0, 0.01, 50.0, SEED};
    nsga2.set_bfe(batch);
    pagmo::population population{problem, batch, POPULATION, SEED};
    population = pagmo::algorithm{nsga2}.evolve(population);

    // batch_fitness and fitness agree to the bit on the final population.
    const std::vector<pagmo::vector_double>& xs = population.get_x();
    pagmo::vector_double flat;
    for (const pagmo::vector_double& one : xs) {
        flat.insert(flat.end(), one.begin(), one.end());
    }
    const pagmo::vector_double batched = problem.batch_fitness(flat);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const pagmo::vector_double single = problem.fitness(xs[i]);
        if (std::memcmp(single.data(), &batched[2 * i], 2 * sizeof(double)) != 0) {
            std::printf("individual %zu: batch_fitness differs from fitness\n", i);
            ++failures;
        }
    }

    // The front's hypervolume against the exact front's, F2 = 1 - sqrt(F1),
    // whose hypervolume to the reference point (1, 1) is 2/3.
    const auto fronts = std::get<0>(pagmo::fast_non_dominated_sorting(population.get_f()));
    std::vector<pagmo::vector_double> front;
    double largest_x2 = 0.0;
    for (const auto index : fronts[0]) {
        front.push_back(population.get_f()[index]);
        largest_x2 = std::fmax(largest_x2, xs[index][1]);
    }
    const double hypervolume = pagmo::hypervolume{front}.compute({1.0, 1.0});
    const double ratio = hypervolume / (2.0 / 3.0);
    std::printf("%s\n", problem.get_name().c_str());
    std::printf("NSGA-II, %u individuals, %u generations: %zu on the first front, X2 at most %.3g\n", POPULATION,
                GENERATIONS, front.size(), largest_x2);
    std::printf("hypervolume to (1, 1): %.6f, %.4f of the exact front's\n", hypervolume, ratio);
    std::printf("fitness evaluations: %llu\n", static_cast<unsigned long long>(population.get_problem().get_fevals()));
    if (ratio < 0.98) {
        std::printf("the front reaches less than 0.98 of the exact front's hypervolume\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
