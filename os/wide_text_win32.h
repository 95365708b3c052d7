// UTF-8 text of the programs to and from the UTF-16 text of the Win32 calls.
// Windows only.
#pragma once

#include <string>
#include <string_view>

namespace kolven {

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// The system's message for a Win32 error code, in UTF-8, without the
// trailing line break; "error N" when the system has none.
std::string Win32ErrorText(unsigned long code);

}  // namespace kolven
