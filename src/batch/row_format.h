#pragma once

#include <cstddef>
#include <string_view>

#include "model/types.h"

namespace qel_morvak {

// The first line of the output, before any input is read.
inline constexpr std::string_view BATCH_OUTPUT_HEADER = "x1,x2,status,f1,f2,df1_dx1,df1_dx2,df2_dx1,df2_dx2\n";

// The longest number text ("-2.2250738585072014e-308" has 24 bytes) with a
// margin; a row is nine fields, eight commas and a line feed.
inline constexpr std::size_t MAX_NUMBER_CHARS = 32;
inline constexpr std::size_t ROW_CAPACITY = 9 * MAX_NUMBER_CHARS + 9;

// The shortest text that reads back as the same double (std::to_chars), and
// "inf", "-inf", "nan", "-nan" for the special values: the sign of a NaN is
// kept, so that the default NaN reads back as itself. Returns the end.
char* write_double(char* out, double value);

// Each writes one row, its line feed included, into out (ROW_CAPACITY bytes
// at least) and returns its end:
// - a point evaluated: "x1,x2,0,f1,f2,df1_dx1,df1_dx2,df2_dx1,df2_dx2";
// - a point the domain rules refuse: "x1,x2,1,,,,,,";
// - a line that holds no point: ",,1,,,,,,".
char* write_evaluated_row(char* out, const InputPoint& point, const SolveResult& result);
char* write_refused_row(char* out, const InputPoint& point);
char* write_empty_row(char* out);

// The row of a point read from a line: the domain rules with notch, then
// the evaluation of a point they let through.
char* write_point_row(char* out, const InputPoint& point, bool notch);

}  // namespace qel_morvak
