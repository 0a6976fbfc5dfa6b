#pragma once

// Which Wine prefix Quorvane works on: chosen before the window exists, with the player asked
// (app/prefix_dialog.h) only when several prefixes hold the game.

#include "app/command_line_options.h"
#include "game/wine/prefix_discovery.h"

#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

namespace quorvane {

struct PrefixDecision {
    std::filesystem::path prefix; // empty while the player is to pick one of `choices`
    QString reason;               // why this prefix, for --help and --verbose
    std::vector<FoundPrefix> choices;

    bool playerMustPick() const { return prefix.empty(); }
};

// --prefix; else $WINEPREFIX (made absolute against the current folder); else the player's
// earlier pick while it still holds the game; else the one prefix found that holds the game
// (several: the player must pick); else ~/.wine.
PrefixDecision decidePrefix(const CommandLineOptions& options);

// The decision once the player picked `picked` among decision.choices; the pick is remembered
// for the next start.
PrefixDecision pickedPrefix(const PrefixDecision& decision, const std::filesystem::path& picked);

// Where the pick is remembered: beside the settings of the desktop entry.
std::filesystem::path rememberedPrefixFile();

// --list-prefixes: one line a prefix, its fields separated by tabs: the folder, who keeps it,
// 32-bit or 64-bit, and "game found" or "no game".
QString prefixListing(const std::vector<FoundPrefix>& prefixes);

} // namespace quorvane
