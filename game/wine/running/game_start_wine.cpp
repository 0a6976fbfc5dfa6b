#include "game/wine/running/game_start_wine.h"

#include "game/game_start.h"
#include "game/wine/running/helper/helper_codec.h"

namespace quorvane {

std::string startCommandLineInPrefix(const std::string& commandLine, WineContext& wine)
{
    if (isBlankCommandLine(commandLine))
        return {};
    return startCommandLineInPrefix(commandLine, wine, wine.plan(WineUse::Run));
}

std::string startCommandLineInPrefix(const std::string& commandLine, WineContext& wine, const WinePlan& plan)
{
    if (isBlankCommandLine(commandLine))
        return {};
    // In a folder that was never booted Wine would first make a whole new prefix there.
    if (!plan.isPrefix)
        return notAWinePrefixMessage(plan.prefix);
    try {
        const HelperOutcome outcome = wine.exchangeAsPlayer(plan, runRequest(commandLine));
        return outcome.reply ? std::string() : outcome.failure;
    } catch (const std::exception& error) {
        return error.what();
    }
}

} // namespace quorvane
