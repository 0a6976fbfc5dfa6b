/*
 * Takes the prefix directory from the environment, treats empty variables as unset, and without
 * HOME yields ./.wine.
 */
#include "game/wine_prefix.h"

#include <cstdlib>

namespace quorvane {

std::filesystem::path winePrefix()
{
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix)
        return prefix;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".wine";
}

} // namespace quorvane
