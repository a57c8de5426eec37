// The batch program's rows against runs of the template script, in one
// process: each line of the input is read as the batch program reads it,
// and where it holds a point, its two texts set X1 and X2 of the template
// script, with and without "-n". The script's status must be the row's, and
// a report's numbers the report's format of the row's doubles (see
// tests/shared/batch_contract.h). A line of no point must give the empty row.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "batch_contract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        text.remove_prefix(line.size());
        for (const bool notch : {false, true}) {
            const std::string breach = qel_morvak::test::batch_contract_breach(line, notch);
            if (!breach.empty()) {
                std::fprintf(stderr, "%s%s\n", notch ? "with -n: " : "", breach.c_str());
                std::abort();
            }
        }
    }
    return 0;
}
