#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

// The ANSI code page that Wine gives a program started with our environment, derived as Wine
// derives it: the locale of LC_CTYPE (LC_ALL, else LC_CTYPE, else LANG) when the whole locale
// loads (setlocale(LC_ALL, "")), else LC_ALL as written even when that locale is not installed;
// the name becomes a Windows locale name (language[-script][-country]) whose ANSI code page comes
// from Wine's locale table. Unicode-only locales give 65001 (UTF-8); anything else 1252. The
// rules and the table are those of the installed Wine's release (installedWineRelease), Wine 10's
// when no Wine tells.
std::uint32_t wineAnsiCodePage();
// The same under the rules of that Wine release (8 and 10 are known; 9 follows 8, later ones 10).
std::uint32_t wineAnsiCodePage(int wineMajor);

// The Windows locale name that Wine makes of a Unix locale name ("ru_RU.UTF-8" -> "ru-RU",
// "sr_RS@latin" -> "sr-Latn-RS", "C" and "POSIX" -> "en-US"; from Wine 10 on more modifiers name
// a script, and "ca_ES@valencia" -> "ca-ES-valencia").
std::string windowsLocaleName(std::string_view unixName, int wineMajor);

// The ANSI code page of a Windows locale as that Wine release has it; 1252 for a name it does not
// know as a system locale. Wine 10 tries a name it does not know without its last part
// ("sr-RS" -> "sr": 1250), Wine 8 does not (1252).
std::uint32_t ansiCodePageOfLocale(std::string_view windowsName, int wineMajor);

} // namespace quorvane
