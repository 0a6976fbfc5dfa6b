#pragma once

// Which Wine a program is, as it tells itself (`wine --version`: "wine-10.0 (Debian
// 10.0~repack-6)"). What differs between Wine releases is decided from this: the locale table
// behind the game's code page, and whether the program can be handed a TMPDIR.

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvane {

struct WineRelease {
    int major = 0;
    int minor = 0;
    bool debian = false; // Debian's build, which keeps its server folder in a place of its own
};

// The release that `--version` output names ("wine-" and a number, wherever it stands: a
// launcher's wrapper may print before it); nothing when it names none.
std::optional<WineRelease> parseWineVersion(std::string_view output);

// The release of a Wine program, asked once per program file (by its path, size and date);
// nothing when it cannot be run or does not tell.
std::optional<WineRelease> wineRelease(const std::filesystem::path& program);

// The release of the Wine the player names (wineProgram(): $WINE, else `wine` from PATH).
std::optional<WineRelease> installedWineRelease();

} // namespace quorvane
