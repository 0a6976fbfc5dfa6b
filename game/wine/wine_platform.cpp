/*
 * Carries the prefix decision from the command line to the running game. Platform::make turns the
 * options and the environment into that decision, and choose() replaces it when the player picks.
 * The first wine() call then builds the context from it and keeps it, so a pick has to come before
 * that call. The registry and the game start share this one context and its helper, while the
 * reports work from the decision and can be asked for before any context exists.
 */
#include "game/wine/wine_platform.h"

#include "core/exception.h"
#include "game/game_start.h"
#include "game/wine/run_game.h"
#include "game/wine/prefixes/update_stamp.h"
#include "game/wine/running/wine_plan.h"
#include "game/wine/running/wine_server.h"

#include <system_error>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefixOption = "prefix";
constexpr const char* kListOption = "list-prefixes";

// The order matters: a server counts only in a folder that holds system.reg, so one started by
// hand elsewhere is still reported as no prefix. With the error_code overload, a path that cannot
// be examined reads as "does not exist" instead of throwing.
std::string prefixState(const fs::path& prefix)
{
    std::error_code error;
    if (!fs::is_directory(prefix, error))
        return "does not exist";
    if (!isWinePrefix(prefix))
        return "not a Wine prefix: it has no system.reg";
    return wineServerRunning(prefix) ? "Wine server running" : "Wine server not running";
}

// The Wine and the helper that the registry of a running server and Run go through.
std::string wineToolsReport(const WinePrefix& prefix, const std::vector<fs::path>& helperFolders)
{
    const WinePlan plan = planWine(prefix, helperFolders, {}, WineUse::Run);
    const WineChoice& wine = plan.playerLaunch.wine;
    std::string text = "Wine program: " + wine.program + " (" + wine.why + (wine.found ? ")\n" : "; not found)\n");
    if (!wine.refusal.empty())
        text += wine.refusal + "\n";
    // The stamp and the question compare a Wine with a prefix, so both are left out unless there
    // is a Wine to run and a real prefix for it to change.
    if (wine.found && prefix.isPrefix) {
        text += stampReport(plan.stamp, wine.program);
        if (plan.question)
            text += wine.missingRecorded ? "Run asks before it lets this Wine stand in for the prefix's own\n"
                                         : "Run asks before it lets this Wine change the prefix\n";
    }
    const std::string kind = prefix.arch == WineArch::Win64 ? "64-bit" : "32-bit";
    if (const auto helper = findHelper(helperFolders, prefix.arch))
        return text + "Wine helper: " + helper->string() + " (for a " + kind + " prefix)\n";
    std::string folders;
    // The separator goes before each folder but the first, so two folders a and b read "a, b".
    for (const fs::path& folder : helperFolders)
        folders += (folders.empty() ? "" : ", ") + folder.string();
    return text + "Wine helper: " + helperFileName(prefix.arch) + " (for a " + kind + " prefix; not found in " + folders
           + ")\n";
}

} // namespace

std::vector<PlatformOption> Platform::options()
{
    return {{kPrefixOption, "dir", "The Wine prefix whose registry and game Quorvane works on, over $WINEPREFIX."},
            {kListOption, "",
             "Print the Wine prefixes found in $WINEPREFIX, ~/.wine and the game launchers' folders, one a line: "
             "the folder, who keeps it, 32-bit or 64-bit, whether the game is in it, the Wine that runs it and "
             "whether the prefix was last set up by that Wine (stamp matches) (tabs between).",
             true}};
}

Platform::CheckedValue Platform::check(const std::string& option, const std::string& value)
{
    // Values of other options pass through unchanged; only the prefix has to name an existing
    // folder.
    if (option != kPrefixOption)
        return {value, {}};
    std::error_code error;
    if (value.empty() || !fs::is_directory(value, error))
        return {{}, "The Wine prefix '" + value + "' is not an existing folder."};
    // Made absolute so that the value no longer depends on the working directory, then tidied as
    // text without following links: "../x/./p" given in /home/u becomes /home/x/p.
    return {fs::absolute(value).lexically_normal().string(), {}};
}

Platform::Answer Platform::answer(const std::string& option)
{
    if (option != kListOption)
        return {};
    const Discovery discovery = discoverPrefixes(LauncherHome::ofEnvironment());
    std::string listing = prefixListing(discovery.prefixes);
    // The note travels apart from the listing, so the tab-separated lines stay clean for scripts.
    // It can hold both sentences, when a search that was cut short also found nothing.
    std::string note = discovery.cut ? "quorvane: " + discoveryCutNote() + ".\n" : "";
    if (listing.empty())
        note += "quorvane: no Wine prefix found.\n";
    return {listing, note};
}

std::unique_ptr<Platform> Platform::make(const PlatformArguments& given, const fs::path& settingsFolder)
{
    const auto prefix = given.find(kPrefixOption);
    // Stays empty when the option was not given, which lets decidePrefix tell that case from a
    // folder named by the player.
    std::optional<fs::path> folder;
    if (prefix != given.end())
        folder = prefix->second;
    return std::make_unique<WinePlatform>(decidePrefix(folder, LauncherHome::ofEnvironment(), settingsFolder),
                                          settingsFolder);
}

WinePlatform::WinePlatform(PrefixDecision decision, fs::path settingsFolder, std::vector<fs::path> helperFolders)
    : decision_(std::move(decision))
    , settingsFolder_(std::move(settingsFolder))
    , helperFolders_(std::move(helperFolders))
{
}

// The lines keep the order of decision_.choices, because choose() takes a position in that same
// list.
std::vector<std::string> WinePlatform::choices() const
{
    std::vector<std::string> lines;
    for (const FoundPrefix& prefix : decision_.choices)
        lines.push_back(prefix.path.string() + "  (" + keptByText(prefix) + ", " + bitsOf(prefix) + ")");
    return lines;
}

std::optional<std::string> WinePlatform::choose(std::size_t index)
{
    // A copy, since decision_ is replaced below; at() throws for an index outside the list.
    const fs::path picked = decision_.choices.at(index).path;
    std::optional<std::string> problem = rememberPick(picked, settingsFolder_);
    std::string reason =
        "picked by the player among the " + std::to_string(decision_.choices.size()) + " prefixes that hold the game";
    // A pick that could not be remembered still holds for this run: the reason records the
    // problem, and the caller gets it back as well.
    reason +=
        problem ? "; not remembered: " + *problem : ", remembered in " + rememberedPrefixFile(settingsFolder_).string();
    // The new decision is built in full before it is assigned, so it can still read the picked
    // entry's Wine and the cut mark from the old one.
    decision_ = {picked, std::move(reason), {}, decision_.choices.at(index).wine, std::nullopt, decision_.searchCut};
    return problem;
}

WinePrefix WinePlatform::prefixOfDecision() const
{
    WinePrefix prefix = WinePrefix::at(decision_.prefix);
    prefix.wine = decision_.wine;
    return prefix;
}

WineContext& WinePlatform::wine()
{
    if (!wine_) {
        wine_ = std::make_unique<WineContext>(prefixOfDecision());
        wine_->helper.folders = helperFolders_;
        // Both callbacks look at player_ when they are called, not now, so handlers set later are
        // still used. Without a handler the answer is true. They capture this object, which owns
        // the context and so outlives it.
        wine_->helper.whileWaiting = [this](const std::string& note) {
            return !player_.whileWaiting || player_.whileWaiting(note);
        };
        wine_->helper.waitOver = [this] {
            if (player_.waitOver)
                player_.waitOver();
        };
        // The lookup is put off until the context asks for the recorded Wine; its result is stored
        // in decision_, where the reports find it too.
        if (decision_.wineToLookUp)
            wine_->recordedWine = [this] {
                lookUpWine(decision_);
                return decision_.wine;
            };
    }
    return *wine_;
}

std::string WinePlatform::prefixReport(const std::string& label) const
{
    // With the pick still open there is no folder to describe, so the report ends before the
    // prefix's state and its tools.
    if (decision_.playerMustPick())
        return label + ": to be picked at start\nChosen because: " + decision_.reason + "\n"
               + (decision_.searchCut ? "Note: " + discoveryCutNote() + "\n" : "");
    // Has to come before decision_.wine is read below. The prefix itself comes from the context
    // when there is one, otherwise it is read from the folder, and in both cases it takes the Wine
    // just looked up.
    lookUpWine(decision_);
    WinePrefix prefix = wine_ ? wine_->prefix : WinePrefix::at(decision_.prefix);
    prefix.wine = decision_.wine;
    return label + ": " + decision_.prefix.string() + " (" + prefixState(decision_.prefix) + ")\nChosen because: "
           + decision_.reason + "\n" + (decision_.searchCut ? "Note: " + discoveryCutNote() + "\n" : "")
           + wineToolsReport(prefix, helperFolders_);
}

std::string WinePlatform::help() const
{
    return "The game runs under Wine. Quorvane works on the registry of the Wine prefix given\n"
           "by --prefix, else $WINEPREFIX, else the one that holds the game among ~/.wine and\n"
           "the prefixes of Lutris, Bottles, Steam, Heroic and PlayOnLinux (their Flatpak\n"
           "builds too; --list-prefixes shows them). When several hold it, the player picks\n"
           "one at start and the pick is remembered; when none does, ~/.wine. The game is\n"
           "started, and the registry reached while a Wine server runs for the prefix, by a\n"
           "helper program of Quorvane's run with the Wine named below (quorvane(1) says how\n"
           "it is chosen). Run asks before a Wine would change the prefix unasked.\n"
           "\n"
           + prefixReport("Wine prefix in use");
}

std::string WinePlatform::report() const
{
    return prefixReport("Wine prefix");
}

// Made once, so the reference stays good as long as the platform lives. The backend is declared
// after the context it works through and is therefore destroyed before it.
RegistryBackend& WinePlatform::registry()
{
    if (!registry_)
        registry_ = std::make_unique<WinePrefixRegistry>(wine());
    return *registry_;
}

void WinePlatform::runGame(std::ostream& notices)
{
    // Called for its effect: it fills both registry_ and wine_, which the next lines dereference.
    registry();
    const RunInPrefix run = runGameInPrefix(*registry_, player_.ask);
    const fs::path& prefix = wine_->prefix.folder;
    // Declining is the player's own answer and no error, so it leaves a notice and returns without
    // throwing.
    if (run.declined) {
        notices << "quorvane: Run did not start the game in the Wine prefix " << prefix.string()
                << ": the player declined the Wine it would take\n";
        return;
    }
    // Written for a start that worked and for one that failed, and before the throw below, so the
    // command line is on record either way.
    noticeRun(run.commandLine, run.failure,
              " in the Wine prefix " + prefix.string() + " (choose another with --prefix or $WINEPREFIX)", notices);
    // Shown as every other error: a player who started us from the menu has no terminal.
    if (!run.failure.empty())
        throw Exception("Could not start the game in the Wine prefix " + prefix.string() + "\n" + run.failure);
}

void WinePlatform::tidy()
{
    // Tests the pointer instead of calling wine(), which would build a context just to find no
    // helper in it.
    if (wine_)
        wine_->helper.reapEnded();
}

} // namespace quorvane
