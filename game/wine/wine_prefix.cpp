#include "game/wine/wine_prefix.h"

#include <cstdlib>
#include <optional>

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
    return std::filesystem::path(home ? home : ".") / ".wine";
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
    if (wine.has_parent_path())
        return (wine.parent_path() / "wineserver").string();
    return "wineserver";
}

} // namespace quorvane
