#pragma once

// What the unit tests' tables share: the bit patterns of doubles (from
// bits.h), and (from named_cases.h) a case's name where GoogleTest lists and
// prints it.

#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "bits.h"
#include "named_cases.h"

namespace qel_morvak::test {

inline constexpr double INFINITE = std::numeric_limits<double>::infinity();

}  // namespace qel_morvak::test
