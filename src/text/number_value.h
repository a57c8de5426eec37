#pragma once

#include "text/number_text.h"

namespace qel_morvak {

// The double nearest to the number, ties to even; never a NaN.
double number_value(const NumberText& number);

}  // namespace qel_morvak
