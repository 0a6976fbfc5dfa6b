#pragma once

#include <cctype>
#include <string_view>

namespace quorvane {

// Letter case folded one code point to one code point, over all of Unicode: on Windows the
// system's own mapping (the invariant uppercase that CompareStringOrdinal ignores), elsewhere
// ICU's simple case folding. Two names are the same name when their folded code points are equal.
char32_t foldLetterCase(char32_t c);

// Equal but for the letter case of ASCII letters: how Wine compares locale names and registry keys
// that are plain ASCII.
inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace quorvane
