#pragma once

#include <string_view>

namespace quorvane {

// Letter case folded one code point to one code point, over all of Unicode: on Windows the
// system's own mapping (the invariant uppercase that CompareStringOrdinal ignores), elsewhere
// ICU's simple case folding. Two names are the same name when their folded code points are equal.
char32_t foldLetterCase(char32_t c);

} // namespace quorvane
