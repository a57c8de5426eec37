#pragma once

// A table's case with a name of its own is printed as that name, and
// INSTANTIATE_TEST_SUITE_P(..., testing::PrintToStringParamName()) lists
// each case by it: one PrintTo for every named table of both test programs.

#include <ostream>
#include <string>

namespace qel_morvak::test {

template <typename Case>
concept NamedCase = requires(const Case& c) { std::string(c.name); };

// GoogleTest looks for PrintTo beside the case's type, and every table's
// type is declared in this unnamed namespace of its test file.
namespace {

template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

}  // namespace

}  // namespace qel_morvak::test
