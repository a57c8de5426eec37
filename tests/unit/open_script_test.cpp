// Opening a script by its WTF-8 name: Windows only, where the name must go
// back to UTF-16 for the wide open. Elsewhere the name is passed on as bytes,
// which the end-to-end tests cover.

#ifdef _WIN32
#include "system/open_script.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "system/wide_text.h"

namespace qel_morvak::test {
namespace {

// A script in a fresh folder, named by a wide name; removed with the folder.
// The folder is the process's own: ctest runs tests side by side.
class WideNamedScript {
public:
    explicit WideNamedScript(const std::wstring& name)
        : folder_(std::filesystem::temp_directory_path() /
                  (L"qel_morvak_open_script." + std::to_wstring(GetCurrentProcessId()))),
          path_((folder_ / name).wstring())
    {
        std::filesystem::create_directory(folder_);
        if (std::FILE* file = _wfopen(path_.c_str(), L"wb")) {
            created_ = std::fputs("#QEL", file) >= 0;
            created_ = std::fclose(file) == 0 && created_;
        }
    }
    ~WideNamedScript()
    {
        _wremove(path_.c_str());
        std::error_code ignored;
        std::filesystem::remove(folder_, ignored);
    }
    WideNamedScript(const WideNamedScript&) = delete;
    WideNamedScript& operator=(const WideNamedScript&) = delete;

    bool created() const { return created_; }
    std::string wtf8_path() const { return wtf8_from_utf16(std::u16string(path_.begin(), path_.end())); }

private:
    std::filesystem::path folder_;
    std::wstring path_;
    bool created_ = false;
};

void expect_opens(const WideNamedScript& script)
{
    const ScriptFile opened = open_script(script.wtf8_path().c_str());
    ASSERT_GE(opened.descriptor, 0);
    char text[8] = {};
    EXPECT_EQ(_read(opened.descriptor, text, sizeof text - 1), 4);
    EXPECT_STREQ(text, "#QEL");
}

// No ANSI code page has all of these characters.
TEST(OpenScript, OpensByTheWideName)
{
    for (const wchar_t* name : {L"\u0434\u0430\u043D.txt", L"\u03B4\u03B5.txt", L"\u6570\U0001F600.txt"}) {
        SCOPED_TRACE(wtf8_from_utf16(std::u16string(name, name + std::wcslen(name))));
        const WideNamedScript script(name);
        ASSERT_TRUE(script.created());
        expect_opens(script);
    }
}

// Windows allows an unpaired surrogate in a file name; its WTF-8 converts
// back to the same units. Wine keeps names as UTF-8 on the host and cannot
// make such a file, so there the case is skipped.
TEST(OpenScript, OpensANameWithAnUnpairedSurrogate)
{
    const WideNamedScript script(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'.', L't', L'x', L't'});
    if (!script.created()) {
        GTEST_SKIP() << "this file system refuses names with an unpaired surrogate";
    }
    expect_opens(script);
}

}  // namespace
}  // namespace qel_morvak::test
#endif
