#pragma once

#include "model/types.h"
#include "text/byte_source.h"
#include "text/number_text.h"

namespace qel_morvak {

// What one line of the batch input held.
enum class LineKind {
    Point,    // X1,X2: the point is filled
    NoPoint,  // anything else, skipped to its end
    Header,   // the first line, "x1,x2" (see read_first_line): read and passed over
    End,      // no line left: the input is over
};

// Reads one line "X1,X2": two numbers as the script reads them, or "inf"
// or "infinity" in any case, each with an optional sign; a comma between,
// blanks and tabs around each, ending in LF, CR LF or the end of the input.
// A NaN word is no number. A line that is anything else is passed over to
// its end without being kept, however long it is. number is the scanner's
// work space.
LineKind read_point_line(ByteSource& source, InputPoint& point, NumberText& number);

// As read_point_line, for the first line, which may be the header instead:
// "x1,x2" in either case, blanks and tabs around each name. A UTF-8 byte
// order mark at the very start of the input is passed over first.
LineKind read_first_line(ByteSource& source, InputPoint& point, NumberText& number);

}  // namespace qel_morvak
