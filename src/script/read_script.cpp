#include "script/read_script.h"

#include "script/number_scan.h"
#include "script/number_value.h"
#include "script/script_pattern.h"

namespace qel_morvak {

namespace {

// Exactly these six bytes, whatever the locale.
bool is_white_space(int byte)
{
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

void skip_white_space(ByteSource& source)
{
    while (is_white_space(peek_byte(source))) {
        skip_byte(source);
    }
}

constexpr int conversions_in(const char* pattern)
{
    int count = 0;
    for (; *pattern != '\0'; ++pattern) {
        count += *pattern == '%';
    }
    return count;
}

// The loop below ends at the second number, always before the pattern does.
static_assert(conversions_in(SCRIPT_PATTERN) == 2);

}  // namespace

bool read_script(ByteSource& source, InputPoint& point)
{
    double* const targets[] = {&point.X1, &point.X2};
    int numbers_read = 0;
    NumberText number;

    for (const char* item = SCRIPT_PATTERN;; ++item) {
        if (*item == ' ') {
            skip_white_space(source);
        } else if (*item == '%') {
            item += 2;  // the "lf" of the conversion
            skip_white_space(source);
            if (!scan_number(source, number)) {
                return false;
            }
            *targets[numbers_read++] = number_value(number);
            if (numbers_read == 2) {
                return true;
            }
        } else {
            if (peek_byte(source) != static_cast<unsigned char>(*item)) {
                return false;
            }
            skip_byte(source);
        }
    }
}

}  // namespace qel_morvak
