#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

// The ANSI code page that Wine gives a program started with our environment, derived as Wine 8
// derives it: the locale of LC_CTYPE (LC_ALL, else LC_CTYPE, else LANG) when the whole locale
// loads (setlocale(LC_ALL, "")), else LC_ALL as written even when that locale is not installed;
// the name becomes a Windows locale name (language[-script][-country]) whose ANSI code page comes
// from Wine's locale table. Unicode-only locales give 65001 (UTF-8); anything else 1252.
std::uint32_t wineAnsiCodePage();

// The Windows locale name that Wine makes of a Unix locale name ("ru_RU.UTF-8" -> "ru-RU",
// "sr_RS@latin" -> "sr-Latn-RS", "C" and "POSIX" -> "en-US").
std::string windowsLocaleName(std::string_view unixName);

// The ANSI code page of a Windows locale as Wine 8 has it; 1252 for a name it does not know as a
// system locale.
std::uint32_t ansiCodePageOfLocale(std::string_view windowsName);

} // namespace quorvane
