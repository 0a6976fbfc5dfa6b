/*
 * Reads the game's command line from the registry and words the notices for a start that did not
 * happen.
 */
#include "game/game_start.h"

#include "game/registry_access.h"

namespace quorvane {

std::string readGameCommandLine(RegistryBackend& registry)
{
    TRegistry key(registry);
    key.setRootKey(RootKey::LocalMachine);
    key.OpenKey(gameInstallKey);
    std::string commandLine = key.ReadString(gameCommandLineValue);
    key.CloseKey();
    return commandLine;
}

// An empty line counts as blank too, since the search finds no other character.
bool isBlankCommandLine(std::string_view commandLine)
{
    // The same blanks as the helper's (quorvane_wine_helper.c).
    return commandLine.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

void noticeRun(const std::string& commandLine, const std::string& failure, const std::string& where, std::ostream& out)
{
    // The two notices are independent: a blank line and a failure are both told when both are
    // present.
    if (isBlankCommandLine(commandLine))
        out << "quorvane: Run starts nothing: the game's command line, value \"" << gameCommandLineValue
            << "\" of HKEY_LOCAL_MACHINE\\" << gameInstallKey << ", is missing or blank" << where << ".\n";
    if (!failure.empty())
        out << "quorvane: Run could not start the game: " << failure << "\n";
    out << std::flush;
}

} // namespace quorvane
