#include "batch/line_reader.h"

#include <cstring>
#include <limits>
#include <string_view>

#include "text/number_scan.h"
#include "text/number_value.h"

namespace qel_morvak {

namespace {

bool is_blank(int byte)
{
    return byte == ' ' || byte == '\t';
}

void skip_blanks(ByteSource& source)
{
    while (is_blank(peek_byte(source))) {
        skip_byte(source);
    }
}

// Passes over the rest of the line, its LF included, straight through the
// buffer: a line of no point may run to gigabytes and is never stored.
void skip_rest_of_line(ByteSource& source)
{
    while (peek_byte(source) != ByteSource::END) {
        const auto size = static_cast<std::size_t>(source.end - source.next);
        if (const void* line_feed = std::memchr(source.next, '\n', size)) {
            source.next = static_cast<const unsigned char*>(line_feed) + 1;
            return;
        }
        source.next = source.end;
    }
}

// The end of a line: LF, CR LF, or the end of the input (a last line may
// have no line end, and a CR may be cut from its LF there). Read when found.
bool read_line_end(ByteSource& source)
{
    int byte = peek_byte(source);
    if (byte == '\r') {
        skip_byte(source);
        byte = peek_byte(source);
    }
    if (byte == '\n') {
        skip_byte(source);
        return true;
    }
    return byte == ByteSource::END;
}

// Matches WORD's bytes, in any case; the bytes that match are read.
bool read_word(ByteSource& source, std::string_view word)
{
    for (const char letter : word) {
        const int byte = peek_byte(source);
        if (byte != letter && byte != letter - 'a' + 'A') {
            return false;
        }
        skip_byte(source);
    }
    return true;
}

// "inf" or "infinity" in any case, as C's strtod and Python's float() read
// them and as the rows write them, so that a table's X1 and X2 read back.
bool read_infinity(ByteSource& source)
{
    if (!read_word(source, "inf")) {
        return false;
    }
    const int byte = peek_byte(source);
    return (byte != 'i' && byte != 'I') || read_word(source, "inity");
}

// A number as the script reads it, or an infinity word, each with an
// optional sign. NaN words stay no number: a NaN is no point.
bool read_coordinate(ByteSource& source, double& value, NumberText& number)
{
    skip_blanks(source);
    int byte = peek_byte(source);
    const bool negative = byte == '-';
    if (byte == '+' || byte == '-') {
        skip_byte(source);
        byte = peek_byte(source);
        if (byte == '+' || byte == '-') {
            return false;
        }
    }
    if (byte == 'i' || byte == 'I') {
        if (!read_infinity(source)) {
            return false;
        }
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    } else {
        if (!scan_number(source, number)) {
            return false;
        }
        number.negative = negative;
        value = number_value(number);
    }
    skip_blanks(source);
    return true;
}

// The rest of a line that does not begin at the end of the input.
LineKind read_point_fields(ByteSource& source, InputPoint& point, NumberText& number)
{
    if (read_coordinate(source, point.X1, number) && peek_byte(source) == ',') {
        skip_byte(source);
        if (read_coordinate(source, point.X2, number) && read_line_end(source)) {
            return LineKind::Point;
        }
    }
    skip_rest_of_line(source);
    return LineKind::NoPoint;
}

// One name of the header, "x1" or "x2" in either case, blanks around it.
bool read_header_name(ByteSource& source, char digit)
{
    skip_blanks(source);
    if (!read_word(source, "x") || peek_byte(source) != digit) {
        return false;
    }
    skip_byte(source);
    skip_blanks(source);
    return true;
}

// The UTF-8 byte order mark that spreadsheets write at the start of a file.
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

bool read_byte_order_mark(ByteSource& source)
{
    for (const char mark : BYTE_ORDER_MARK) {
        if (peek_byte(source) != static_cast<unsigned char>(mark)) {
            return false;
        }
        skip_byte(source);
    }
    return true;
}

}  // namespace

LineKind read_point_line(ByteSource& source, InputPoint& point, NumberText& number)
{
    if (peek_byte(source) == ByteSource::END) {
        return LineKind::End;
    }
    return read_point_fields(source, point, number);
}

LineKind read_first_line(ByteSource& source, InputPoint& point, NumberText& number)
{
    if (peek_byte(source) == static_cast<unsigned char>(BYTE_ORDER_MARK[0])) {
        if (!read_byte_order_mark(source)) {
            skip_rest_of_line(source);
            return LineKind::NoPoint;
        }
    }
    if (peek_byte(source) == ByteSource::END) {
        return LineKind::End;
    }
    skip_blanks(source);
    const int byte = peek_byte(source);
    if (byte != 'x' && byte != 'X') {
        return read_point_fields(source, point, number);
    }
    // No number begins with the header's first letter: past it, the line is
    // either the header or no point.
    if (read_header_name(source, '1') && peek_byte(source) == ',') {
        skip_byte(source);
        if (read_header_name(source, '2') && read_line_end(source)) {
            return LineKind::Header;
        }
    }
    skip_rest_of_line(source);
    return LineKind::NoPoint;
}

}  // namespace qel_morvak
