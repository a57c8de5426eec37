#pragma once

// The batch program's promise, checked in one process: for a line X1,X2
// that it reads as a point, the program run on the template script with
// SET X1 = X1 and SET X2 = X2 (and the same notch; an infinity word as a
// number beyond the double range) exits with the row's status, and for
// status 0 each of the report's eight numbers is the report's format of the
// row's double. Shared by the unit tests, the benchmark's check and the
// differential fuzzer; no GoogleTest here.

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "batch/line_reader.h"
#include "batch/row_format.h"
#include "cli/run.h"
#include "model/types.h"
#include "report/report.h"
#include "bits.h"
#include "script_pieces.h"
#include "text/byte_source.h"
#include "text/number_scan.h"
#include "text/number_value.h"

namespace qel_morvak::test {

// The readers' records are large: one of each, kept for every check.
struct ContractRecords {
    ByteSource source;
    NumberText number;
};

inline ContractRecords& contract_records()
{
    static const auto records = std::make_unique<ContractRecords>();
    return *records;
}

struct BatchRowOfLine {
    bool is_point;
    std::string row;
};

// The row the batch program writes for this line (read as a later line, so
// never as the header).
inline BatchRowOfLine batch_row_of_line(std::string_view line, bool notch)
{
    ContractRecords& records = contract_records();
    open_byte_source(records.source, reinterpret_cast<const unsigned char*>(line.data()), line.size());
    InputPoint point{};
    char row[ROW_CAPACITY];
    if (read_point_line(records.source, point, records.number) != LineKind::Point) {
        return {false, std::string(row, write_empty_row(row))};
    }
    return {true, std::string(row, write_point_row(row, point, notch))};
}

// The double a field of a row stands for; false when it is no whole number.
inline bool read_row_field(std::string_view field, double& value)
{
    if (field == "inf" || field == "-inf") {
        value = field == "inf" ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
        return true;
    }
    if (field == "nan" || field == "-nan") {
        value = from_bits(field == "nan" ? 0x7FF8000000000000u : DEFAULT_NAN_BITS);
        return true;
    }
    // The script's own reader, which rounds correctly on every target.
    ContractRecords& records = contract_records();
    open_byte_source(records.source, reinterpret_cast<const unsigned char*>(field.data()), field.size());
    if (!scan_number(records.source, records.number) || peek_byte(records.source) != ByteSource::END) {
        return false;
    }
    value = number_value(records.number);
    return true;
}

inline std::vector<std::string_view> fields_of(std::string_view row)
{
    std::vector<std::string_view> fields;
    row.remove_suffix(row.ends_with('\n') ? 1 : 0);
    for (;;) {
        const std::size_t comma = row.find(',');
        fields.push_back(row.substr(0, comma));
        if (comma == std::string_view::npos) {
            return fields;
        }
        row.remove_prefix(comma + 1);
    }
}

inline std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// The script's text for a number the batch program reads: its infinity
// words, which the script does not read, as a magnitude beyond the double
// range; every other text as it stands.
inline std::string script_number_text(std::string_view text)
{
    std::string_view word = text;
    std::string sign;
    if (word.starts_with('+') || word.starts_with('-')) {
        sign = word.front();
        word.remove_prefix(1);
    }
    std::string lower;
    for (const char letter : word) {
        lower += static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter);
    }
    return lower == "inf" || lower == "infinity" ? sign + "1e999" : std::string(text);
}

// Empty when the promise holds for the line, or when the line holds no
// point (then there is nothing to compare); otherwise what differs.
inline std::string batch_contract_breach(std::string_view line, bool notch)
{
    const BatchRowOfLine batch = batch_row_of_line(line, notch);
    if (!batch.is_point) {
        return batch.row == ",,1,,,,,,\n" ? "" : "row of no point: " + batch.row;
    }
    // A line read as a point is X1, a comma, X2, with blanks around them.
    const std::size_t comma = line.find(',');
    const std::string_view x1 = trimmed(line.substr(0, comma));
    const std::string_view x2 = trimmed(line.substr(comma + 1));

    const std::string script = script_setting(script_number_text(x1), script_number_text(x2));
    ByteSource& source = contract_records().source;
    open_byte_source(source, reinterpret_cast<const unsigned char*>(script.data()), script.size());
    char report[REPORT_CAPACITY];
    const ScriptOutcome run = run_script(source, notch, report);

    const std::vector<std::string_view> fields = fields_of(batch.row);
    if (fields.size() != 9 || (fields[2] != "0" && fields[2] != "1")) {
        return "row not of nine fields and a status: " + batch.row;
    }
    const int status = fields[2] == "0" ? 0 : 1;
    if (status != run.status) {
        return "status " + std::string(fields[2]) + " in the row, " + std::to_string(run.status) +
               " from the script; row " + batch.row;
    }
    double values[8];
    for (std::size_t i = 0; i < 9; ++i) {
        if (i == 2) {
            continue;
        }
        const bool empty_result = status == 1 && i > 2;
        if (empty_result ? !fields[i].empty() : !read_row_field(fields[i], values[i < 2 ? i : i - 1])) {
            return "field " + std::to_string(i + 1) + " is wrong: " + batch.row;
        }
    }
    if (status == 1) {
        return "";
    }
    const InputPoint point{values[0], values[1]};
    const SolveResult result{values[2], values[3], values[4], values[5], values[6], values[7]};
    char expected[REPORT_CAPACITY];
    const std::string_view from_row(expected, format_report(point, result, expected));
    if (from_row != run.text) {
        return "the script's report\n" + std::string(run.text) + "the row's numbers in that format\n" +
               std::string(from_row) + "row " + batch.row;
    }
    return "";
}

// A coordinate for the seeded random checks: any bit pattern (NaNs and
// infinities included) one time in six, else a point of the square, a tiny
// one or one just under 1, where the domain's edges and the rounding are.
inline double random_coordinate(std::mt19937_64& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    switch (std::uniform_int_distribution<int>(0, 5)(random)) {
    case 0:
        return from_bits(random());
    case 1:
        return unit(random) * 1e-300;
    case 2:
        return 1.0 - unit(random) * 1e-15;
    default:
        return unit(random);
    }
}

}  // namespace qel_morvak::test
