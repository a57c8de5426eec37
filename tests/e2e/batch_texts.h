#pragma once

// The batch program's header, rows and messages, shared by its tables. Its
// output has LF line ends on every platform: no platform_text for these.

#include <string>

namespace qel_morvak::test {

inline const std::string BATCH_HEADER = "x1,x2,status,f1,f2,df1_dx1,df1_dx2,df2_dx1,df2_dx2\n";
inline const std::string QUARTER_ROW = "0.25,0,0,0.25,0.5,1,0,-1,6.75\n";
inline const std::string TEMPLATE_ROW =
    "0.5,0.5,0,0.5,3.8416876048223,1,0,-1.6583123951777,7.643198949400063\n";
// The row of a line that holds no point.
inline const std::string EMPTY_ROW = ",,1,,,,,,\n";

inline std::string no_point_message(int line)
{
    return "qel_morvak_batch: line " + std::to_string(line) + " holds no point (expected X1,X2)\n";
}

}  // namespace qel_morvak::test
