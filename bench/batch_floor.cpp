// The batch program's yardstick and its design, in one tool:
//
//   batch_floor --design N SEED > design.csv   N random points of the unit
//                                              square, as a design file
//   batch_floor --floor < design.csv > rows    the floor: only the standard
//                                              library's conversions
//   batch_floor --check < design.csv           every line's row against a
//                                              run of the template script
//
// The floor reads the same points and writes the same rows as
// qel_morvak_batch, with nothing else: std::from_chars of the two inputs,
// the arithmetic, std::to_chars of the eight outputs into one buffer, one
// write a full buffer. No program that prints these rows exactly can do
// much less. It expects lines as --design writes them.

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "batch_contract.h"
#include "model/check_domain.h"
#include "model/evaluate_point.h"

namespace {

using qel_morvak::InputPoint;

constexpr std::size_t BLOCK = std::size_t{64} << 10;

bool write_all(const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t count = write(1, bytes, size);
        if (count <= 0) {
            return false;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

int write_design(long count, unsigned long seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::string text = "x1,x2\n";
    for (long i = 0; i < count; ++i) {
        char line[64];
        char* out = std::to_chars(line, line + 32, unit(random)).ptr;
        *out++ = ',';
        out = std::to_chars(out, out + 32, unit(random)).ptr;
        *out++ = '\n';
        text.append(line, out);
    }
    return write_all(text.data(), text.size()) ? 0 : 1;
}

// Calls each complete line of standard input (without its line feed) but
// a first line that is the design's header.
template <typename LineFunction>
bool for_each_point_line(LineFunction&& on_point_line)
{
    bool first = true;
    const auto on_line = [&](std::string_view line) {
        if (!std::exchange(first, false) || line != "x1,x2") {
            on_point_line(line);
        }
    };
    std::string pending;
    char block[BLOCK];
    for (;;) {
        const ssize_t count = read(0, block, sizeof block);
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            if (!pending.empty()) {
                on_line(std::string_view(pending));
            }
            return true;
        }
        std::string_view rest(block, static_cast<std::size_t>(count));
        for (std::size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
            if (pending.empty()) {
                on_line(rest.substr(0, end));
            } else {
                pending.append(rest.substr(0, end));
                on_line(std::string_view(pending));
                pending.clear();
            }
            rest.remove_prefix(end + 1);
        }
        pending.append(rest);
    }
}

char* number(char* out, double value)
{
    return std::to_chars(out, out + 32, value).ptr;
}

int run_floor()
{
    static char buffer[BLOCK];
    std::size_t used = 0;
    constexpr std::string_view HEADER = "x1,x2,status,f1,f2,df1_dx1,df1_dx2,df2_dx1,df2_dx2\n";
    bool written = write_all(HEADER.data(), HEADER.size());
    const bool read = for_each_point_line([&](std::string_view line) {
        InputPoint point{};
        const char* const end = line.data() + line.size();
        const auto x1 = std::from_chars(line.data(), end, point.X1);
        std::from_chars(x1.ptr + 1, end, point.X2);
        const qel_morvak::SolveResult result = qel_morvak::evaluate_point(point);
        if (BLOCK - used < 512) {
            written = write_all(buffer, used) && written;
            used = 0;
        }
        char* out = buffer + used;
        out = number(out, point.X1);
        *out++ = ',';
        out = number(out, point.X2);
        std::memcpy(out, ",0,", 3);
        out = number(out + 3, result.F1);
        *out++ = ',';
        out = number(out, result.F2);
        *out++ = ',';
        out = number(out, result.dF1_dX1);
        *out++ = ',';
        out = number(out, result.dF1_dX2);
        *out++ = ',';
        out = number(out, result.dF2_dX1);
        *out++ = ',';
        out = number(out, result.dF2_dX2);
        *out++ = '\n';
        used = static_cast<std::size_t>(out - buffer);
    });
    written = write_all(buffer, used) && written;
    return read && written ? 0 : 1;
}

// Both paths in this process, without and with the notch, on every line.
int run_check()
{
    long lines = 0;
    long breaches = 0;
    const bool read = for_each_point_line([&](std::string_view line) {
        ++lines;
        const std::string text = std::string(line) + "\n";
        for (const bool notch : {false, true}) {
            const std::string breach = qel_morvak::test::batch_contract_breach(text, notch);
            if (!breach.empty() && ++breaches <= 10) {
                std::fprintf(stderr, "line %ld%s: %s\n", lines, notch ? " (-n)" : "", breach.c_str());
            }
        }
    });
    std::printf("%ld points checked without and with -n: %ld disagreements\n", lines, breaches);
    return read && breaches == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "--design" && argc == 4) {
        return write_design(std::atol(argv[2]), std::strtoul(argv[3], nullptr, 10));
    }
    if (mode == "--floor" && argc == 2) {
        return run_floor();
    }
    if (mode == "--check" && argc == 2) {
        return run_check();
    }
    std::fprintf(stderr, "usage: %s --design N SEED | --floor | --check\n", argv[0]);
    return 2;
}
