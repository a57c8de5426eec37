#pragma once

#include "model/types.h"
#include "text/byte_source.h"

namespace qel_morvak {

// Matches SCRIPT_PATTERN against the script and fills X1 and X2. Succeeds as
// soon as the second number is stored; nothing after it is looked at. A read
// that fails before the second number has ended fails it, where the end of
// the input would not.
bool read_script(ByteSource& source, InputPoint& point);

}  // namespace qel_morvak
