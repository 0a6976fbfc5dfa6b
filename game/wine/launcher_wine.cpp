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

std::optional<std::string> readAndStartInPrefix(const std::filesystem::path& prefix)
{
    if (!isWinePrefix(prefix) || !wineServerRunning(prefix))
        return std::nullopt;
    std::string_view key = gameInstallKey; // as TRegistry takes it: without the backslashes at its ends
    key.remove_prefix(1);
    key.remove_suffix(1);
    const HelperOutcome outcome =
        helperReadAndRun(prefix, {RootKey::LocalMachine, std::string(key)}, gameCommandLineValue);
    if (!outcome.reply && !outcome.timedOut)
        return std::nullopt;
    return stringOf(valueQueryOf(outcome), gameCommandLineValue);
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
