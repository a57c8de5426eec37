#pragma once

// The library's promise, beside the batch program's (batch_contract.h): for
// a point, qel_morvak_evaluate gives as its verdict the status of the row
// the batch program writes for that point (with or without -n), and for a
// point inside, the row's six doubles to the bit. A refused point is
// outside the unit square when the row without -n refuses it too, in the
// notch otherwise, and its six values are default NaNs. Shared by the
// library's tests and its fuzzer; no GoogleTest here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch_contract.h"
#include "qel_morvak.h"

namespace qel_morvak::test {

// Empty when the library's verdict and values for a point agree with row,
// the batch program's row for that point (with -n when notch), and
// row_without_notch, its row without -n; otherwise what differs.
inline std::string library_breach(std::string_view row, std::string_view row_without_notch, bool notch,
                                  int verdict, const double values[6])
{
    const std::vector<std::string_view> fields = fields_of(row);
    const std::vector<std::string_view> plain = fields_of(row_without_notch);
    if (fields.size() != 9 || plain.size() != 9 || (fields[2] != "0" && fields[2] != "1")) {
        return "not a row of a point: " + std::string(row);
    }
    const bool inside = fields[2] == "0";
    int expected = QEL_MORVAK_INSIDE;
    if (!inside) {
        expected = notch && plain[2] == "0" ? QEL_MORVAK_IN_NOTCH : QEL_MORVAK_OUTSIDE_UNIT_SQUARE;
    }
    if (verdict != expected) {
        return "verdict " + std::to_string(verdict) + ", expected " + std::to_string(expected) + " for the row " +
               std::string(row);
    }
    for (int i = 0; i < 6; ++i) {
        std::uint64_t expected_bits = DEFAULT_NAN_BITS;
        if (inside) {
            double value;
            if (!read_row_field(fields[3 + i], value)) {
                return "field " + std::to_string(4 + i) + " is no number: " + std::string(row);
            }
            expected_bits = bits_of(value);
        }
        if (bits_of(values[i]) != expected_bits) {
            return "value " + std::to_string(i + 1) + " is " + hex_of(values[i]) + ", expected " +
                   hex(expected_bits) + " for the row " + std::string(row);
        }
    }
    return "";
}

// The batch program's row for a point, as its own code writes it.
inline std::string batch_row_of_point(double x1, double x2, bool notch)
{
    char row[ROW_CAPACITY];
    return std::string(row, write_point_row(row, InputPoint{x1, x2}, notch));
}

// The same for any point: its rows come from the batch program's code.
inline std::string library_breach_of_point(double x1, double x2, bool notch, int verdict, const double values[6])
{
    return library_breach(batch_row_of_point(x1, x2, notch), batch_row_of_point(x1, x2, false), notch, verdict,
                          values);
}

}  // namespace qel_morvak::test
