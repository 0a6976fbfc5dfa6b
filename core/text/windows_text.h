#pragma once

#ifdef _WIN32

#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

namespace quorvane {

// Text in a code page to UTF-16. Bytes the code page does not define are converted the way
// Windows converts them; check UTF-8 with decodeUtf8 first where that matters.
std::wstring toWide(std::string_view text, UINT codePage);

// UTF-16 to a code page; nothing when the code page lacks one of the characters (no best-fit
// substitutes). To UTF-8 it always succeeds.
std::optional<std::string> fromWide(std::wstring_view text, UINT codePage);

} // namespace quorvane

#endif
