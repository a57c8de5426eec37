#pragma once

// Scripts and their pieces that the unit and the end-to-end tests share.

#include <string>
#include <vector>

namespace qel_morvak::test {

// The template, with X1 and X2 set to these texts (tests/vectors/template.txt
// is script_setting("0.5", "0.5")).
inline std::string script_setting(const std::string& x1, const std::string& x2)
{
    return "#QELMORVAK\n\nSETUP\n  INPUT = X1 X2\n  OUTPUT = F1 F2\nBEGIN\n  SET X1 = " + x1 +
           "\n  SET X2 = " + x2 + "\n  SOLVE F1 F2\nRETURN\n";
}

// tests/vectors/template.txt's text.
inline const std::string TEMPLATE_SCRIPT = script_setting("0.5", "0.5");

// The template as far as the reader needs it: up to the byte that ends X2.
inline std::string needed_part(const std::string& template_script)
{
    return template_script.substr(0, template_script.find("0.5\n  SOLVE") + 4);
}

// The text as one chunk a byte, to be written one after the other.
inline std::vector<std::string> single_bytes(const std::string& text)
{
    std::vector<std::string> bytes;
    for (const char c : text) {
        bytes.emplace_back(1, c);
    }
    return bytes;
}

}  // namespace qel_morvak::test
