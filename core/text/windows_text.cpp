/*
 * Converts between code pages and UTF-16 with two Windows calls each way, one to measure and one
 * to fill a string of that size.
 */
#include "core/text/windows_text.h"

namespace quorvane {

std::wstring toWide(std::string_view text, UINT codePage)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // A failed measuring call gives 0 and so yields an empty string.
    std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::optional<std::string> fromWide(std::wstring_view text, UINT codePage)
{
    // Windows fails on length 0, which the size check below would report as nothing.
    if (text.empty())
        return std::string();
    // UTF-8 takes neither the best-fit flag nor the question whether a default was used.
    const bool toUtf8 = codePage == CP_UTF8;
    const DWORD flags = toUtf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL lossy = FALSE;
    BOOL* const lossyOut = toUtf8 ? nullptr : &lossy;
    const int size =
        WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, lossyOut);
    // The measuring call already sets `lossy`, so a character the code page lacks ends here.
    if (size <= 0 || lossy)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        lossyOut);
    return out;
}

} // namespace quorvane
