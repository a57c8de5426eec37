/* The floor of a run: a C program, linked as the program is, that writes the
 * report qel_morvak prints for examples/template.txt (tests/vectors/template.out,
 * built in) and does nothing else. It makes one write of constant text, so what
 * it costs is the process itself: exec, the C library's start-up and exit.
 * Formatting the numbers with printf would charge the floor with work that
 * belongs to the program being measured. */
#include <unistd.h>

#include "template_report.h"

int main(void)
{
    const ssize_t size = (ssize_t)sizeof TEMPLATE_REPORT;
    return write(STDOUT_FILENO, TEMPLATE_REPORT, (size_t)size) == size ? 0 : 1;
}
