#pragma once

// Scripts and the texts the program prints, shared by the end-to-end tables.
// With LF line ends; platform_text adapts them to the program.

#include <string>

#include "process.h"
#include "script_pieces.h"

namespace qel_morvak::test {

// A file of tests/vectors, byte for byte: a script there, or the output that
// the folder's generator computed for it apart from the program.
inline std::string vector_file(const std::string& name)
{
    return read_file(std::string(QEL_MORVAK_E2E_VECTORS) + "/" + name);
}

inline const std::string TEMPLATE_REPORT = vector_file("template.out");

inline const std::string OUTSIDE_MESSAGE = vector_file("above_one_ulp.out");
inline const std::string NOTCH_MESSAGE = vector_file("notch_corner-n.out");
inline const std::string FORMAT_MESSAGE = vector_file("empty.out");

inline std::string not_found_message(const std::string& path)
{
    return "\nError: input file \"" + path + "\" not found.\n\n";
}

}  // namespace qel_morvak::test
