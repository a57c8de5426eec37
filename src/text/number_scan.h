#pragma once

#include "text/byte_source.h"
#include "text/number_text.h"

namespace qel_morvak {

// Reads the longest number at the source: optional sign, digits, optional
// "." and digits (one digit at least), then, after a digit only, an optional
// "e"/"E", optional sign and digits (none counts as exponent 0). Leaves the
// first byte that does not fit unread. False when no number starts here.
// Memory is constant and time linear, whatever the length of the text.
bool scan_number(ByteSource& source, NumberText& number);

}  // namespace qel_morvak
