/*
 * Settles which Wine prefix to use by trying the sources in turn: what the caller or the
 * environment gives, then the remembered pick, and the search of the launchers' folders last. The
 * first three leave the Wine open in wineToLookUp, which lookUpWine settles later; a search brings
 * what is recorded with it. A player's pick goes through rememberPick into one small file, which
 * rememberedPick checks again at the next start. prefixListing stands apart from this and turns
 * found prefixes into text.
 */
#include "game/wine/prefixes/prefix_choice.h"

#include "core/files/file_edit.h"
#include "game/wine/running/helper/helper_launch.h"
#include "game/wine/prefixes/update_stamp.h"

#include <cstdint>
#include <system_error>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> rememberedPick(const fs::path& settingsFolder)
{
    // It holds one path; anything much larger is not ours.
    std::optional<std::string> read = readFileUpTo(rememberedPrefixFile(settingsFolder), std::uintmax_t{64} * 1024);
    if (!read)
        return std::nullopt;
    std::string text = std::move(*read);
    // rememberPick adds one newline, so one is taken off; a folder name that itself ends in a
    // newline survives.
    if (text.ends_with('\n'))
        text.pop_back();
    const fs::path prefix = text;
    // The prefix is inspected again, so a pick whose game was since removed falls through to the
    // search instead of being used.
    if (text.empty() || !prefix.is_absolute() || !inspectPrefix(prefix).holdsGame)
        return std::nullopt;
    return prefix;
}

} // namespace

fs::path rememberedPrefixFile(const fs::path& settingsFolder)
{
    return settingsFolder / "wine-prefix";
}

std::optional<std::string> rememberPick(const fs::path& picked, const fs::path& settingsFolder)
{
    const fs::path file = rememberedPrefixFile(settingsFolder);
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error)
        return error.message();
    const std::string text = picked.string() + "\n";
    const EditResult result = editFile(
        file, [&](std::optional<std::string_view>) { return std::optional(text); }, WritePolicy::FollowLinks);
    if (!result.ok())
        return "cannot write " + file.string();
    return std::nullopt;
}

PrefixDecision decidePrefix(const std::optional<fs::path>& given, const LauncherHome& where,
                            const fs::path& settingsFolder, const DiscoveryBounds& bounds)
{
    // The lookup holds copies of where and bounds, so lookUpWine can run after the caller's own
    // are gone.
    const auto decided = [&](fs::path prefix, std::string reason) {
        return PrefixDecision{std::move(prefix), std::move(reason), {}, {}, PrefixDecision::WineLookup{where, bounds}};
    };
    if (given)
        return decided(*given, "given with --prefix");
    if (where.winePrefixVariable)
        return decided(fs::absolute(*where.winePrefixVariable).lexically_normal(), "given by $WINEPREFIX");
    if (const std::optional<fs::path> pick = rememberedPick(settingsFolder))
        return decided(*pick, "the player's pick among the prefixes that hold the game, remembered in "
                                  + rememberedPrefixFile(settingsFolder).string());
    Discovery discovery = discoverPrefixes(where, bounds);
    std::vector<FoundPrefix> withGame;
    for (const FoundPrefix& prefix : discovery.prefixes)
        if (prefix.holdsGame)
            withGame.push_back(prefix);
    if (withGame.size() == 1)
        return {withGame[0].path,
                "the only prefix found that holds the game (" + keptByText(withGame[0]) + ")",
                {},
                withGame[0].wine,
                std::nullopt,
                discovery.cut};
    // The empty prefix is what makes playerMustPick() true; the caller finds each candidate's Wine
    // in choices.
    if (withGame.size() > 1)
        return {{},
                "the player picks at start among the " + std::to_string(withGame.size())
                    + " prefixes that hold the game",
                std::move(withGame),
                std::nullopt,
                std::nullopt,
                discovery.cut};
    // The search found ~/.wine too, where it is a prefix: its Wine is known already.
    const fs::path fallback = fs::path(where.home.empty() ? "." : where.home) / ".wine";
    std::optional<RecordedWine> wine;
    std::error_code error;
    // Compared by real path, as ~/.wine may be a link to a prefix found under another name. Where
    // it does not exist, error is set and no prefix matches.
    const fs::path real = fs::canonical(fallback, error);
    for (FoundPrefix& prefix : discovery.prefixes) {
        std::error_code otherError;
        if (!error && fs::canonical(prefix.path, otherError) == real && !otherError) {
            wine = std::move(prefix.wine);
            break;
        }
    }
    return {fallback,     "no prefix found holds the game (see --list-prefixes), so Wine's default",
            {},           std::move(wine),
            std::nullopt, discovery.cut};
}

// The reset makes a second call return at once, even when the search recorded no Wine. searchCut
// keeps an earlier true.
void lookUpWine(PrefixDecision& decision)
{
    if (!decision.wineToLookUp)
        return;
    WineSearch search = recordedWineOf(decision.prefix, decision.wineToLookUp->where, decision.wineToLookUp->bounds);
    decision.wine = std::move(search.wine);
    decision.searchCut = decision.searchCut || search.cut;
    decision.wineToLookUp.reset();
}

namespace {

// The Wine that would run the prefix, "not found", or one that is not run here and where it lies.
template <typename Field>
std::string wineField(const WineChoice& wine, const Field& field)
{
    // Tested before found, so that a refused Wine is still shown with its path.
    if (!wine.refusal.empty())
        return "not run outside its Flatpak sandbox: " + field(wine.program);
    return wine.found ? field(wine.program) : "not found";
}

} // namespace

std::string prefixListing(const std::vector<FoundPrefix>& prefixes)
{
    std::string listing;
    // One line each, whatever the names hold.
    const auto field = [](std::string text) {
        // Turns tabs and newlines too into '?', so a path cannot add a field or a line. The cast
        // matters where char is signed: UTF-8 bytes from 0x80 up would be negative, thus below
        // 0x20, and be replaced.
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20)
                c = '?';
        return text;
    };
    for (const FoundPrefix& prefix : prefixes) {
        const WineChoice wine =
            chooseWine({prefix.path, true, prefix.arch == "win64" ? WineArch::Win64 : WineArch::Win32, prefix.wine});
        const UpdateStamp stamp = updateStamp(prefix.path, wine.program);
        listing += field(prefix.path.string()) + '\t' + keptByText(prefix) + '\t' + bitsOf(prefix) + '\t'
                   + (prefix.holdsGame ? "game found" : "no game") + '\t' + wineField(wine, field) + "\tstamp "
                   + stampWord(stamp.state) + '\n';
    }
    return listing;
}

} // namespace quorvane
