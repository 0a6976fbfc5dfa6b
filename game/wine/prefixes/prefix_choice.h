#pragma once

// Which Wine prefix the program works on, decided at start, with the player asked only when
// several prefixes hold the game.

#include "game/wine/prefixes/prefix_discovery.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

struct PrefixDecision {
    std::filesystem::path prefix; // empty while the player is to pick one of `choices`
    std::string reason;           // why this prefix, for --help and --verbose
    std::vector<FoundPrefix> choices;
    std::optional<RecordedWine> wine; // the Wine its launcher runs it with, where one records it
    // For a prefix given or remembered, `wine` is looked up in the launchers' files only when first
    // needed (lookUpWine), not at start-up: there may be thousands of them.
    struct WineLookup {
        LauncherHome where;
        DiscoveryBounds bounds;
    };
    std::optional<WineLookup> wineToLookUp = std::nullopt;
    bool searchCut = false; // the search of the launchers' folders reached its bounds

    bool playerMustPick() const { return prefix.empty(); }
};

// `given` (--prefix); else $WINEPREFIX (made absolute against the current folder); else the
// player's earlier pick, remembered in `settingsFolder`, while it still holds the game; else the
// one prefix found that holds the game (several: the player must pick); else ~/.wine. A prefix
// given or remembered is the only one looked into; only a choice still open searches them all,
// once.
PrefixDecision decidePrefix(const std::optional<std::filesystem::path>& given, const LauncherHome& where,
                            const std::filesystem::path& settingsFolder, const DiscoveryBounds& bounds = {});

// Looks up decision.wine where it is still to be looked up; once.
void lookUpWine(PrefixDecision& decision);

// Once the player picked `picked` among decision.choices: remembers the pick for the next start.
// Gives why it could not be remembered, or nothing.
std::optional<std::string> rememberPick(const std::filesystem::path& picked,
                                        const std::filesystem::path& settingsFolder);

// Where the pick is remembered: beside the settings of the desktop entry.
std::filesystem::path rememberedPrefixFile(const std::filesystem::path& settingsFolder);

// --list-prefixes: one line a prefix, its fields separated by tabs: the folder, who keeps it,
// 32-bit or 64-bit, "game found" or "no game", the Wine program that would run it (or "not found")
// and whether the prefix's update stamp matches that Wine ("stamp matches", "stamp differs",
// "stamp disabled", "stamp unknown").
std::string prefixListing(const std::vector<FoundPrefix>& prefixes);

} // namespace quorvane
