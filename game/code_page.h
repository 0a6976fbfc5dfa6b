#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The game's ANSI code page: GetACP() on Windows; under Wine the one Wine derives from the user's
// locale (wine_code_page.h), e.g. 1251 for ru_RU, 932 for ja_JP, 1252 for en_US and C.
std::uint32_t gameCodePage();

// The text in a code page (1252, 125x, 874, the multi-byte 932, 936, 949 and 950, or 65001 for
// UTF-8). Nothing when a character cannot be held, or the text is not valid UTF-8.
std::optional<std::string> toCodePage(std::string_view utf8, std::uint32_t codePage);

// The text in the game's code page.
std::optional<std::string> toGameCodePage(std::string_view utf8);

} // namespace quorvane
