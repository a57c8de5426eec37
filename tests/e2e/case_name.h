#pragma once

// The name of a table's case in the test's name: its field name. One object
// serves every table, where a function per table would be one overloaded
// name that INSTANTIATE_TEST_SUITE_P cannot take.

#include <string>

#include <gtest/gtest.h>

namespace qel_morvak_e2e {

inline constexpr auto case_name = [](const auto& info) { return std::string(info.param.name); };

}  // namespace qel_morvak_e2e
