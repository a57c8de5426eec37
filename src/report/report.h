#pragma once

#include <cstddef>

#include "model/types.h"
#include "report/format_scientific.h"

namespace qel_morvak {

// The nine lines: the point, then F1 F2 and the gradient in two columns;
// eight numbers and REPORT_FIXED_TEXT bytes around them (report.cpp checks
// that figure against its texts).
inline constexpr std::size_t REPORT_FIXED_TEXT = 65;
inline constexpr std::size_t REPORT_CAPACITY = REPORT_FIXED_TEXT + 8 * MAX_NUMBER_TEXT;

// Writes the report into out (at least REPORT_CAPACITY bytes); returns its size.
std::size_t format_report(const InputPoint& point, const SolveResult& result, char* out);

}  // namespace qel_morvak
