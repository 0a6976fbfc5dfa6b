#include "game/launcher.h"

#include "game/registry_access.h"
#include "game/wine/helper/wine_helper.h"
#include "game/wine/wine_prefix.h"
#include "game/wine/wine_server.h"
#include "game/wine/wine_server_registry.h"

#include <algorithm>

namespace quorvane {

std::string startCommandLineInPrefix(const std::string& commandLine, const std::filesystem::path& prefix)
{
    // WinExec starts nothing for a line without a program, so Wine is not started for one either:
    // in a folder that was never booted it would first make a whole new prefix there.
    if (std::all_of(commandLine.begin(), commandLine.end(), [](char c) { return c == ' ' || c == '\t'; }))
        return {};
    // Wine would make a whole new prefix in a folder that is none.
    if (!isWinePrefix(prefix))
        return notAWinePrefixMessage(prefix);
    try {
        const HelperOutcome outcome = helperRun(prefix, commandLine);
        return outcome.reply ? std::string() : outcome.failure;
    } catch (const std::exception& error) {
        return error.what();
    }
}

std::optional<GameStart> readAndStartInPrefix(const std::filesystem::path& prefix)
{
    if (!isWinePrefix(prefix) || !wineServerRunning(prefix))
        return std::nullopt;
    const WineRegistryKey key{RootKey::LocalMachine, gameInstallKey};
    const HelperDeadlineScope oneClick;
    const HelperOutcome together = helperReadAndRun(prefix, key, gameCommandLineValue);
    if (together.reply || together.helperRan || together.timedOut)
        return GameStart{stringOf(valueQueryOf(together), gameCommandLineValue), {}};
    const std::string commandLine =
        stringOf(valueQueryOf(helperReadValue(prefix, key, gameCommandLineValue)), gameCommandLineValue);
    return GameStart{commandLine, startCommandLineInPrefix(commandLine, prefix)};
}

std::string startCommandLine(const std::string& commandLine)
{
    try {
        return startCommandLineInPrefix(commandLine, winePrefix());
    } catch (const std::exception& error) {
        return error.what();
    }
}

} // namespace quorvane
