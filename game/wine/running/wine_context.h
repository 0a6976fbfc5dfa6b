#pragma once

#include "game/wine/running/helper/helper_process.h"
#include "game/wine/prefixes/wine_prefix.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The Wine side of one run: the prefix the program works on and the helper that reaches into it.
// The program's is made once at start and owned by main; tests make their own.
struct WineContext {
    explicit WineContext(WinePrefix prefix);
    explicit WineContext(const std::filesystem::path& folder);

    WinePrefix prefix;
    WineHelper helper;
    // Where prefix.wine is still to be looked up: asked once, before the first Wine start, so that
    // the program's start need not read the launchers' files.
    std::function<std::optional<RecordedWine>()> recordedWine;

    // An exchange with the prefix's helper through the helper kept running, quiet (WINEDEBUG=-all).
    HelperOutcome exchange(std::string_view request);
    // An exchange that starts the game: a helper of its own, with the player's own environment and
    // standard error, which the game shares.
    HelperOutcome exchangeAsPlayer(std::string_view request);

    // Why a Wine start now needs the player's yes, as a question for them, or nothing. No server
    // runs, so Wine would start one, and either the Wine that the prefix's launcher records is gone
    // and another would stand in, or the Wine chosen would first update the prefix for its own
    // version although neither the player ($WINE) nor the prefix's launcher chose it. Until the
    // player allows it, the exchanges above start nothing then.
    std::optional<std::string> updateQuestion();
    // The player said yes: this Wine may update the prefix.
    void allowUpdate();

private:
    void learnRecordedWine();
    std::optional<std::string> questionFor(const HelperLaunch& launch) const;
    std::optional<std::string> refusedStart(const HelperLaunch& launch) const;

    std::string allowedWine_;
};

} // namespace quorvane
