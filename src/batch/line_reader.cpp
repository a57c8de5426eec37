#include "batch/line_reader.h"

#include <cstring>

#include "script/number_scan.h"
#include "script/number_value.h"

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

bool read_coordinate(ByteSource& source, double& value, NumberText& number)
{
    skip_blanks(source);
    if (!scan_number(source, number)) {
        return false;
    }
    value = number_value(number);
    skip_blanks(source);
    return true;
}

}  // namespace

LineKind read_point_line(ByteSource& source, InputPoint& point, NumberText& number)
{
    if (peek_byte(source) == ByteSource::END) {
        return LineKind::End;
    }
    if (read_coordinate(source, point.X1, number) && peek_byte(source) == ',') {
        skip_byte(source);
        if (read_coordinate(source, point.X2, number) && read_line_end(source)) {
            return LineKind::Point;
        }
    }
    skip_rest_of_line(source);
    return LineKind::NoPoint;
}

LineKind read_first_line(ByteSource& source, InputPoint& point, NumberText& number)
{
    if (peek_byte(source) != BATCH_INPUT_HEADER[0]) {
        return read_point_line(source, point, number);
    }
    // No number begins with the header's first byte: past it, the line is
    // either the header or no point.
    for (const char* expected = BATCH_INPUT_HEADER; *expected != '\0'; ++expected) {
        if (peek_byte(source) != static_cast<unsigned char>(*expected)) {
            skip_rest_of_line(source);
            return LineKind::NoPoint;
        }
        skip_byte(source);
    }
    if (!read_line_end(source)) {
        skip_rest_of_line(source);
        return LineKind::NoPoint;
    }
    return LineKind::Header;
}

}  // namespace qel_morvak
