#include "report/report.h"

#include <cstring>
#include <string_view>

#include "report/format_scientific.h"

namespace qel_morvak {

namespace {

// The texts around the numbers, in the order they are written.
constexpr std::string_view SOLVING = "\nSolving in [";
constexpr std::string_view POINT_SEPARATOR = ", ";
constexpr std::string_view POINT_END = "].\n";
constexpr std::string_view RESULT = "\nResult:\n\n";
constexpr std::string_view FUNCTION = "Function: ";
constexpr std::string_view COLUMN_SEPARATOR = " ";
constexpr std::string_view LINE_END = "\n";
constexpr std::string_view GRADIENT = "Gradient: ";
// As wide as "Gradient: ", so that the rows of the gradient line up.
constexpr std::string_view GRADIENT_ROW_2 = "          ";
constexpr std::string_view LAST_LINE_END = "\n\n";

// Nine lines, four of them with two numbers each: the point, F1 F2 and the
// gradient's two rows. Every other byte is fixed text.
static_assert(SOLVING.size() + POINT_SEPARATOR.size() + POINT_END.size() + RESULT.size() + FUNCTION.size() +
                      GRADIENT.size() + GRADIENT_ROW_2.size() + 3 * COLUMN_SEPARATOR.size() +
                      2 * LINE_END.size() + LAST_LINE_END.size() ==
                  REPORT_FIXED_TEXT,
              "REPORT_FIXED_TEXT must count every byte of the report but its numbers");

char* append(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// "%e": a "-" for a set sign bit, nothing otherwise.
char* append_plain(char* out, double value)
{
    return append(out, text_of(format_scientific(value, false)));
}

// "% e": a blank where a positive value has no "-", so that columns line up.
char* append_blank_signed(char* out, double value)
{
    return append(out, text_of(format_scientific(value, true)));
}

// "% e % e" and the line end given.
char* append_pair(char* out, double left, double right, std::string_view line_end)
{
    out = append_blank_signed(out, left);
    out = append(out, COLUMN_SEPARATOR);
    out = append_blank_signed(out, right);
    return append(out, line_end);
}

}  // namespace

std::size_t format_report(const InputPoint& point, const SolveResult& result, char* out)
{
    char* const start = out;
    out = append(out, SOLVING);
    out = append_plain(out, point.X1);
    out = append(out, POINT_SEPARATOR);
    out = append_plain(out, point.X2);
    out = append(out, POINT_END);
    out = append(out, RESULT);
    out = append(out, FUNCTION);
    out = append_pair(out, result.F1, result.F2, LINE_END);
    out = append(out, GRADIENT);
    out = append_pair(out, result.dF1_dX1, result.dF1_dX2, LINE_END);
    out = append(out, GRADIENT_ROW_2);
    out = append_pair(out, result.dF2_dX1, result.dF2_dX2, LAST_LINE_END);
    return static_cast<std::size_t>(out - start);
}

}  // namespace qel_morvak
