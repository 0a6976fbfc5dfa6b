#include "game/wine/running/game_start_wine.h"

#include "game/wine/running/helper/helper_codec.h"

#include <algorithm>

namespace quorvane {

std::string startCommandLineInPrefix(const std::string& commandLine, WineContext& wine)
{
    // In a folder that was never booted Wine would first make a whole new prefix there.
    if (std::all_of(commandLine.begin(), commandLine.end(), [](char c) { return c == ' ' || c == '\t'; }))
        return {};
    if (!isWinePrefix(wine.prefix.folder))
        return notAWinePrefixMessage(wine.prefix.folder);
    try {
        const HelperOutcome outcome = wine.exchangeAsPlayer(runRequest(commandLine));
        return outcome.reply ? std::string() : outcome.failure;
    } catch (const std::exception& error) {
        return error.what();
    }
}

} // namespace quorvane
