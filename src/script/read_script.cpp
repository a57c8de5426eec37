#include "script/read_script.h"

#include <string_view>

#include "script/script_pattern.h"
#include "text/number_scan.h"
#include "text/number_value.h"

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

// How the pattern writes each number.
constexpr std::string_view CONVERSION = "%lf";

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

    for (const char* item = SCRIPT_PATTERN;;) {
        if (*item == ' ') {
            skip_white_space(source);
            ++item;
        } else if (std::string_view(item).starts_with(CONVERSION)) {
            item += CONVERSION.size();
            skip_white_space(source);
            if (!scan_number(source, number)) {
                return false;
            }
            *targets[numbers_read++] = number_value(number);
            if (numbers_read == 2) {
                // A read that failed where the number could have gone on
                // may have cut it short: its value is not the script's.
                return !source.read_failed;
            }
        } else {
            if (peek_byte(source) != static_cast<unsigned char>(*item)) {
                return false;
            }
            skip_byte(source);
            ++item;
        }
    }
}

}  // namespace qel_morvak
