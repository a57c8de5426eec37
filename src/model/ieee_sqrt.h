#pragma once

#include "model/types.h"

namespace qel_morvak {

// DEFAULT_NAN_BITS as a double. Processors disagree on the NaN an invalid
// operation gives (ARM's default NaN is positive), so it is produced by our
// own code.
double default_nan();

// Correctly rounded square root whose invalid result is DEFAULT_NAN_BITS.
double ieee_sqrt(double x);

}  // namespace qel_morvak
