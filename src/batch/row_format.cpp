/*
 * Formats one CSV row of the batch output into a caller's buffer and returns the end pointer, so
 * calls chain by passing each result on as the next out. write_point_row solves the point and
 * picks the evaluated or refused row; every number goes through write_double, and nothing checks
 * the space left, which callers size by ROW_CAPACITY.
 */
#include "batch/row_format.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "model/solve_point.h"

namespace qel_morvak {

namespace {

// Copies no terminator; the caller moves on by the returned end.
char* write_text(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

char* write_number_field(char* out, double value)
{
    *out++ = ',';
    return write_double(out, value);
}

// Status 1, then six empty fields for F1 through dF2_dX2; it closes both a refused row and a row
// of no point.
constexpr std::string_view REFUSED_TAIL = ",1,,,,,,\n";

}  // namespace

char* write_double(char* out, double value)
{
    // Spelt here rather than left to the library: some print the default
    // NaN as "-nan(ind)", which Python's float() does not read.
    if (std::isnan(value)) {
        return write_text(out, std::signbit(value) ? "-nan" : "nan");
    }
    if (std::isinf(value)) {
        return write_text(out, value < 0 ? "-inf" : "inf");
    }
    // Bounded by MAX_NUMBER_CHARS from out, not by the buffer's end: each field's share of the
    // row.
    return std::to_chars(out, out + MAX_NUMBER_CHARS, value).ptr;
}

char* write_evaluated_row(char* out, const InputPoint& point, const SolveResult& result)
{
    out = write_double(out, point.X1);
    out = write_number_field(out, point.X2);
    out = write_text(out, ",0");
    out = write_number_field(out, result.F1);
    out = write_number_field(out, result.F2);
    out = write_number_field(out, result.dF1_dX1);
    out = write_number_field(out, result.dF1_dX2);
    out = write_number_field(out, result.dF2_dX1);
    out = write_number_field(out, result.dF2_dX2);
    *out++ = '\n';
    return out;
}

char* write_refused_row(char* out, const InputPoint& point)
{
    out = write_double(out, point.X1);
    out = write_number_field(out, point.X2);
    return write_text(out, REFUSED_TAIL);
}

char* write_empty_row(char* out)
{
    *out++ = ',';
    return write_text(out, REFUSED_TAIL);
}

char* write_point_row(char* out, const InputPoint& point, bool notch)
{
    const SolvedPoint solved = solve_point(point, notch);
    // Both refusals, the unit square and the notch, print the same status 1 row.
    if (solved.verdict != DomainVerdict::Inside) {
        return write_refused_row(out, point);
    }
    return write_evaluated_row(out, point, solved.result);
}

}  // namespace qel_morvak
