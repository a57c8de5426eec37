/*
 * Runs the command-line program: parse_arguments picks an action, fixed texts are printed for
 * usage and argument errors, and otherwise the script is opened, its descriptor read through a
 * ByteSource, and run_script reads, checks and formats the point. All text goes through
 * write_output, and every return path ends in finish, so a lost write turns any status into 1.
 */
#include "cli/run.h"

#include <cstring>

#include "cli/arguments.h"
#include "cli/texts.h"
#include "model/solve_point.h"
#include "report/messages.h"
#include "script/read_script.h"
#include "system/open_script.h"
#include "system/output.h"
#include "system/read_descriptor.h"

namespace qel_morvak {

namespace {

// A lost byte of output must not pass for success: the caller parses it.
int finish(int status)
{
    return finish_output() ? status : 1;
}

// Prints the argument's bytes unchanged between prefix and suffix, then fails with status 1.
int fail_naming(std::string_view prefix, const char* name, std::string_view suffix)
{
    write_output(prefix);
    write_output({name, std::strlen(name)});
    write_output(suffix);
    return finish(1);
}

}  // namespace

ScriptOutcome run_script(ByteSource& script, bool notch, std::span<char, REPORT_CAPACITY> report)
{
    InputPoint point{};
    if (!read_script(script, point)) {
        return {1, INVALID_FORMAT_MESSAGE};
    }
    const SolvedPoint solved = solve_point(point, notch);
    if (solved.verdict != DomainVerdict::Inside) {
        return {1, domain_message(solved.verdict)};
    }
    // The text views report, so the buffer must outlive every use of the outcome's text.
    return {0, {report.data(), format_report(point, solved.result, report.data())}};
}

int run(int argc, const char* const* argv)
{
    const Arguments arguments = parse_arguments(argc, argv);
    switch (arguments.action) {
    case ArgumentAction::TooManyArguments:
        write_output(TOO_MANY_ARGUMENTS_MESSAGE);
        return finish(1);
    case ArgumentAction::UnknownOption:
        return fail_naming(UNKNOWN_OPTION_PREFIX, arguments.operand, UNKNOWN_OPTION_SUFFIX);
    case ArgumentAction::ShowUsage:
        write_output("\n");
        write_output(BANNER);
        write_output("\n");
        write_output(USAGE);
        write_output("\n");
        return finish(0);
    case ArgumentAction::RunScript:
        break;
    }

    const ScriptFile file = open_script(arguments.operand);
    if (file.descriptor < 0) {
        return fail_naming(FILE_NOT_FOUND_PREFIX, arguments.operand, FILE_NOT_FOUND_SUFFIX);
    }
    // input must outlive script, which keeps its address as the read context.
    DescriptorInput input{file.descriptor};
    ByteSource script;
    open_byte_source(script, {read_descriptor, &input});
    char report[REPORT_CAPACITY];
    const ScriptOutcome outcome = run_script(script, arguments.notch, report);
    write_output(outcome.text);
    return finish(outcome.status);
}

}  // namespace qel_morvak
