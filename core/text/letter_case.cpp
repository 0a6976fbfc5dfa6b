#include "core/text/letter_case.h"

#ifdef _WIN32

#include <array>
#include <memory>

#include <windows.h>

namespace quorvane {

namespace {

// The system's uppercase of every UTF-16 code unit of the basic plane, made by one call.
const std::array<wchar_t, 0x10000>& upperTable()
{
    static const std::unique_ptr<std::array<wchar_t, 0x10000>> table = [] {
        auto units = std::make_unique<std::array<wchar_t, 0x10000>>();
        for (unsigned c = 0; c < 0x10000; ++c)
            (*units)[c] = static_cast<wchar_t>(c >= 0xD800 && c < 0xE000 ? 'a' : c);
        auto upper = std::make_unique<std::array<wchar_t, 0x10000>>(*units);
        if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, units->data(), 0x10000, upper->data(), 0x10000,
                          nullptr, nullptr, 0) != 0x10000)
            *upper = *units;
        for (unsigned c = 0xD800; c < 0xE000; ++c)
            (*upper)[c] = static_cast<wchar_t>(c);
        return upper;
    }();
    return *table;
}

} // namespace

char32_t foldLetterCase(char32_t c)
{
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? c - 32 : c;
    if (c < 0x10000)
        return upperTable()[c];
    wchar_t pair[2] = {static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)),
                       static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
    wchar_t upper[2] = {};
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, pair, 2, upper, 2, nullptr, nullptr, 0) != 2)
        return c;
    return 0x10000 + ((static_cast<char32_t>(upper[0]) - 0xD800) << 10) + (static_cast<char32_t>(upper[1]) - 0xDC00);
}

} // namespace quorvane

#else

#include <unicode/uchar.h>

namespace quorvane {

char32_t foldLetterCase(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

} // namespace quorvane

#endif
