#pragma once

// Windows-1252 both ways, as Wine maps it: the five unassigned bytes stand for the C1 control
// characters of the same number, so every byte has a character and back.

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

inline constexpr char32_t windows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char32_t windows1252CodePoint(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? windows1252High[byte - 0x80] : char32_t(byte);
}

// The byte for a character, or nothing when Windows-1252 has none.
constexpr std::optional<char> windows1252Byte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c < 0x100))
        return static_cast<char>(c);
    for (unsigned b = 0; b < 32; ++b)
        if (windows1252High[b] == c)
            return static_cast<char>(0x80 + b);
    return std::nullopt;
}

// Whole texts: nothing when the UTF-8 is not valid or holds a character that Windows-1252 lacks.
std::optional<std::string> utf8ToWindows1252(std::string_view utf8);
std::string windows1252ToUtf8(std::string_view bytes);

} // namespace quorvane
