/*
 * Settles which prefix and which Wine programs are used, from the folder chosen for this run and
 * the environment. Both are read again at each call, so setWinePrefix changes only the answers
 * given after it. A variable that is set but empty counts as unset.
 */
#include "game/wine/wine_prefix.h"

#include <cstdlib>
#include <optional>
#include <system_error>

namespace quorvane {

namespace {

std::optional<std::filesystem::path>& chosenPrefix()
{
    static std::optional<std::filesystem::path> prefix;
    return prefix;
}

const char* nonEmptyEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

std::filesystem::path winePrefix()
{
    if (chosenPrefix())
        return *chosenPrefix();
    if (const char* prefix = nonEmptyEnv("WINEPREFIX"))
        return prefix;
    const char* home = nonEmptyEnv("HOME");
    // Without a HOME this is ./.wine, relative to the working directory.
    return std::filesystem::path(home ? home : ".") / ".wine";
}

bool isWinePrefix(const std::filesystem::path& folder)
{
    // Only a file that is not there says no; a folder we may not look into is left to fail
    // with its own error.
    std::error_code error;
    return std::filesystem::status(folder / "system.reg", error).type() != std::filesystem::file_type::not_found;
}

std::string notAWinePrefixMessage(const std::filesystem::path& folder)
{
    return folder.string()
           + " is not a Wine prefix (it has no system.reg); choose the game's prefix with "
             "--prefix or WINEPREFIX";
}

void setWinePrefix(std::filesystem::path prefix)
{
    chosenPrefix() = std::move(prefix);
}

std::string wineProgram()
{
    const char* wine = nonEmptyEnv("WINE");
    return wine ? wine : "wine";
}

std::string wineserverProgram()
{
    if (const char* server = nonEmptyEnv("WINESERVER"))
        return server;
    const std::filesystem::path wine = wineProgram();
    // Keeps the server with its own Wine build: /opt/w/bin/wine gives /opt/w/bin/wineserver, while
    // a bare "wine" has no folder and leaves the search to PATH.
    if (wine.has_parent_path())
        return (wine.parent_path() / "wineserver").string();
    return "wineserver";
}

} // namespace quorvane
