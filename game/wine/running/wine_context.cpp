#include "game/wine/running/wine_context.h"

#include "game/wine/running/wine_server.h"
#include "game/wine/prefixes/update_stamp.h"

namespace quorvane {

WineContext::WineContext(WinePrefix winePrefix)
    : prefix(std::move(winePrefix))
{
}

WineContext::WineContext(const std::filesystem::path& folder)
    : prefix(WinePrefix::at(folder))
{
}

void WineContext::learnRecordedWine()
{
    if (recordedWine) {
        prefix.wine = recordedWine();
        recordedWine = nullptr;
    }
}

HelperOutcome WineContext::exchange(std::string_view request)
{
    learnRecordedWine();
    const HelperLaunch launch = helperLaunch(prefix, helper.folders, false);
    if (std::optional<std::string> refusal = refusedStart(launch))
        return {std::nullopt, *refusal};
    return helper.exchange(launch, request);
}

HelperOutcome WineContext::exchangeAsPlayer(std::string_view request)
{
    learnRecordedWine();
    const HelperLaunch launch = helperLaunch(prefix, helper.folders, true);
    if (std::optional<std::string> refusal = refusedStart(launch))
        return {std::nullopt, *refusal};
    return helper.exchangeOnce(launch, request);
}

std::optional<std::string> WineContext::updateQuestion()
{
    learnRecordedWine();
    return questionFor(helperLaunch(prefix, helper.folders, true));
}

std::optional<std::string> WineContext::questionFor(const HelperLaunch& launch) const
{
    if (!launch.failure.empty() || launch.wine.program == allowedWine_)
        return std::nullopt;
    const bool standsIn = launch.wine.missingRecorded.has_value();
    const bool updates = !launch.wine.chosenForPrefix()
                         && updateStamp(prefix.folder, launch.wine.program).state == UpdateStamp::State::Differs;
    if ((!standsIn && !updates) || wineServerRunning(prefix.folder))
        return std::nullopt;
    const std::string update = "This Wine would first update the prefix for its own version, rewriting Windows' "
                               "files in it, which takes a while.";
    std::string question;
    if (standsIn)
        question = "The Wine that " + prefix.wine->launcher + " runs the prefix " + prefix.folder.string() + " with, "
                   + prefix.wine->name + " (" + launch.wine.missingRecorded->string()
                   + "), is not on this machine. Quorvane would start " + launch.wine.program + " in its place."
                   + (updates ? " " + update : "");
    else
        question = "Quorvane would start " + launch.wine.program + " (" + launch.wine.why + ") in the Wine prefix "
                   + prefix.folder.string() + ", which was last set up by another Wine version. " + update;
    return question
           + "\n\nTo leave the prefix as it is, start the game from the launcher that made the prefix, or start "
             "Quorvane with WINE set to that launcher's Wine.\n\nStart the game with this Wine all the same?";
}

void WineContext::allowUpdate()
{
    learnRecordedWine();
    allowedWine_ = helperLaunch(prefix, helper.folders, true).wine.program;
}

std::optional<std::string> WineContext::refusedStart(const HelperLaunch& launch) const
{
    if (!questionFor(launch))
        return std::nullopt;
    return "Nothing was started: the player declined to start " + launch.wine.program + " (" + launch.wine.why
           + ") in the Wine prefix " + prefix.folder.string();
}

} // namespace quorvane
