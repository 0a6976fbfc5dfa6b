/*
 * Turns the state of a prefix into one decision: which Wine would start there, what that start
 * would do to the prefix, and whether the player must be asked first. planWine looks for the
 * running server, has a Wine chosen with its help, and builds both launches from that one choice.
 * The server and the update stamp then give a verdict, and the verdict picks the boot note and the
 * wording of the question. No state is kept between calls: an earlier yes comes in as allowedWine.
 */
#include "game/wine/running/wine_plan.h"

#include "game/wine/running/wine_server.h"

namespace quorvane {

namespace {

PrefixVerdict verdictOf(const UpdateStamp& stamp, bool serverRunning)
{
    // A running server outweighs the stamp, so a Registry plan, whose stamp planWine does not
    // fill, still gets a true verdict.
    if (serverRunning)
        return PrefixVerdict::ServerRunning;
    switch (stamp.state) {
    case UpdateStamp::State::Matches:
    case UpdateStamp::State::Disabled:
        return PrefixVerdict::Matches;
    case UpdateStamp::State::Differs:
        return PrefixVerdict::WouldUpdate;
    case UpdateStamp::State::NotSetUp:
        return PrefixVerdict::NotSetUp;
    case UpdateStamp::State::Unknown:
        break;
    }
    return PrefixVerdict::CannotTell;
}

// Something would change that neither the player ($WINE) nor the prefix's launcher chose.
bool needsYes(PrefixVerdict verdict, const WineChoice& wine)
{
    switch (verdict) {
    case PrefixVerdict::ServerRunning:
    case PrefixVerdict::Matches:
        return false;
    // Needs a yes even when $WINE names the Wine.
    case PrefixVerdict::NotSetUp:
        return true;
    // The source alone counts here: chosenForPrefix(), which settles WouldUpdate below, is not
    // asked.
    case PrefixVerdict::CannotTell:
        return wine.source != WineChoice::Source::WineVariable;
    case PrefixVerdict::WouldUpdate:
        break;
    }
    return !wine.chosenForPrefix();
}

std::string whatWineWouldDo(PrefixVerdict verdict)
{
    switch (verdict) {
    case PrefixVerdict::NotSetUp:
        return "The prefix was never set up: this Wine would first build a whole Windows in it, which takes a while.";
    case PrefixVerdict::CannotTell:
        return "Quorvane cannot tell whether this Wine would first update the prefix for its own version (its "
               ".update-timestamp or this Wine's wine.inf cannot be read); if it does, it rewrites Windows' files "
               "in it, which takes a while.";
    case PrefixVerdict::WouldUpdate:
        return "This Wine would first update the prefix for its own version, rewriting Windows' files in it, "
               "which takes a while.";
    case PrefixVerdict::ServerRunning:
    case PrefixVerdict::Matches:
        break;
    }
    return {};
}

std::optional<std::string> questionFor(const WinePrefix& prefix, const HelperLaunch& launch, PrefixVerdict verdict)
{
    const WineChoice& wine = launch.wine;
    if (!launch.failure.empty() || !needsYes(verdict, wine))
        return std::nullopt;
    std::string question;
    // missingRecorded may be set only while prefix.wine holds a value, since the text reads its
    // launcher and name unchecked.
    if (wine.missingRecorded)
        question = "The Wine that " + prefix.wine->launcher + " runs the prefix " + prefix.folder.string() + " with, "
                   + prefix.wine->name + " (" + wine.missingRecorded->string()
                   + "), is not on this machine. Quorvane would start " + wine.program + " in its place. ";
    else
        question = "Quorvane would start " + wine.program + " (" + wine.why + ") in the Wine prefix "
                   + prefix.folder.string() + ". ";
    // needsYes has already turned away the two verdicts for which whatWineWouldDo returns an empty
    // text.
    return question + whatWineWouldDo(verdict)
           + "\n\nTo leave the prefix as it is, start the game from the launcher that made the prefix, or start "
             "Quorvane with WINE set to that launcher's Wine.\n\nStart the game with this Wine all the same?";
}

std::string wineBootNote(const std::filesystem::path& prefix, PrefixVerdict verdict)
{
    if (verdict == PrefixVerdict::WouldUpdate || verdict == PrefixVerdict::CannotTell)
        return "Wine is updating the prefix " + prefix.string() + " for its own version (wineboot).";
    if (verdict == PrefixVerdict::NotSetUp)
        return "Wine is setting up Windows in the prefix " + prefix.string() + " (wineboot).";
    return "Wine is starting its services in the prefix " + prefix.string() + " (wineboot).";
}

} // namespace

std::string WinePlan::declined() const
{
    return "Nothing was started: the player declined to start " + playerLaunch.wine.program + " ("
           + playerLaunch.wine.why + ") in the Wine prefix " + prefix.string();
}

WinePlan planWine(const WinePrefix& prefix, const std::vector<std::filesystem::path>& helperFolders,
                  const std::string& allowedWine, WineUse use)
{
    WinePlan plan;
    plan.prefix = prefix.folder;
    plan.isPrefix = isWinePrefix(prefix.folder);
    const std::optional<RunningServer> server = findRunningServer(prefix.folder);
    plan.serverRunning = server.has_value();
    // The plan returned here has default launches, no question and the default verdict Matches, so
    // serverRunning is what tells a caller that no Wine was planned.
    if (use == WineUse::Registry && !plan.serverRunning)
        return plan;
    const WineChoice wine = chooseWine(prefix, server ? server->program : std::nullopt);
    const std::optional<std::string> tmpdir = server ? server->tmpdir : std::nullopt;
    plan.registryLaunch = helperLaunch(prefix, helperFolders, wine, tmpdir, false);
    plan.playerLaunch = helperLaunch(prefix, helperFolders, wine, tmpdir, true);
    // A Registry plan that gets this far has a running server, which decides the verdict without
    // the stamp.
    if (use == WineUse::Run)
        plan.stamp = updateStamp(prefix.folder, wine.program);
    plan.verdict = verdictOf(plan.stamp, plan.serverRunning);
    plan.registryLaunch.wineBootNote = plan.playerLaunch.wineBootNote = wineBootNote(prefix.folder, plan.verdict);
    // Before a yes, allowedWine is empty and would equal an empty program; the second test keeps
    // that from passing as consent. A program other than the allowed one goes through questionFor
    // again.
    if (wine.program != allowedWine || wine.program.empty())
        plan.question = questionFor(prefix, plan.playerLaunch, plan.verdict);
    return plan;
}

} // namespace quorvane
