#pragma once

#include "game/wine/helper/helper_process.h"
#include "game/wine/wine_prefix.h"

#include <filesystem>
#include <string_view>

namespace quorvane {

// The Wine side of one run: the prefix the program works on and the helper that reaches into it.
// The program's is made once at start and owned by main; tests make their own.
struct WineContext {
    explicit WineContext(WinePrefix prefix);
    explicit WineContext(const std::filesystem::path& folder);

    WinePrefix prefix;
    WineHelper helper;

    // An exchange with the prefix's helper through the helper kept running, quiet (WINEDEBUG=-all).
    HelperOutcome exchange(std::string_view request);
    // An exchange that starts the game: a helper of its own, with the player's own environment and
    // standard error, which the game shares.
    HelperOutcome exchangeAsPlayer(std::string_view request);
};

} // namespace quorvane
