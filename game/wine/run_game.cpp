/*
 * Reads a game's command line from the prefix's registry and starts it, all under one plan. With a
 * server up, a single exchange does both; otherwise the line comes from the files first, and the
 * player may still refuse before Wine starts.
 */
#include "game/wine/run_game.h"

#include "core/exception.h"
#include "game/game_start.h"
#include "game/registry_access.h"
#include "game/wine/registry/wine_server_registry.h"
#include "game/wine/running/game_start_wine.h"
#include "game/wine/running/helper/helper_codec.h"

namespace quorvane {

RunInPrefix runGameInPrefix(WinePrefixRegistry& registry, const std::function<bool(const std::string&)>& ask)
{
    WineContext& wine = registry.wine();
    WinePlan plan = wine.plan(WineUse::Run);
    // Wine would make a whole new prefix in a folder that is none.
    if (!plan.isPrefix)
        throw Exception(notAWinePrefixMessage(plan.prefix));
    const HelperKey key{RootKey::LocalMachine, gameInstallKey};
    if (plan.serverRunning) {
        // The start has already been tried when the reply is examined, so textOf can only report
        // on the read.
        const HelperOutcome readAndStarted = wine.exchangeAsPlayer(plan, readAndRunRequest(key, gameCommandLineValue));
        return {TRegistry::textOf(valueQueryOf(readAndStarted), gameCommandLineValue), {}, false};
    }
    const std::string commandLine = TRegistry::textOf(
        registry.createKeyAndQueryValue(plan, key.root, key.path, gameCommandLineValue), gameCommandLineValue);
    if (isBlankCommandLine(commandLine))
        return {commandLine, {}, false};
    // Asked after the blank check, so no question appears for a line that would start nothing. A
    // missing ask counts as a no.
    if (plan.question) {
        if (!ask || !ask(*plan.question))
            return {commandLine, {}, true};
        wine.allow(plan);
    }
    return {commandLine, startCommandLineInPrefix(commandLine, wine, plan), false};
}

} // namespace quorvane
