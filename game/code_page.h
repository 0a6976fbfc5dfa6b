#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The text in the game's code page (one byte a character): the ANSI code page on Windows,
// Windows-1252 for a Wine prefix. Nothing when a character cannot be held, or the text is not
// valid UTF-8.
std::optional<std::string> toGameCodePage(std::string_view utf8);

// Windows-1252 in both directions, as Wine maps it (the five unassigned bytes stand for the C1
// control characters of the same number).
std::optional<std::string> utf8ToWindows1252(std::string_view utf8);
std::string windows1252ToUtf8(std::string_view bytes);

// Decodes UTF-8 into code points; nothing when it is not valid UTF-8.
std::optional<std::u32string> decodeUtf8(std::string_view utf8);
std::string encodeUtf8(std::u32string_view codePoints);

} // namespace quorvane
