#pragma once

#include "game/wine/prefixes/wine_prefix.h"
#include "game/wine/running/helper/helper_process.h"
#include "game/wine/running/wine_plan.h"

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
    // Where prefix.wine is still to be looked up: asked once, by the first plan that may start Wine,
    // so that the program's start need not read the launchers' files.
    std::function<std::optional<RecordedWine>()> recordedWine;

    // What a click does with Wine here, decided now (wine_plan.h).
    WinePlan plan(WineUse use = WineUse::Registry);

    // An exchange with the helper kept running, quiet (WINEDEBUG=-all), as the plan says.
    HelperOutcome exchange(const WinePlan& plan, std::string_view request);
    // An exchange that starts the game: a helper of its own, with the player's own environment and
    // standard error, which the game shares.
    HelperOutcome exchangeAsPlayer(const WinePlan& plan, std::string_view request);
    // Both with a plan made now.
    HelperOutcome exchange(std::string_view request) { return exchange(plan(WineUse::Run), request); }
    HelperOutcome exchangeAsPlayer(std::string_view request) { return exchangeAsPlayer(plan(WineUse::Run), request); }

    // The player said yes to the plan's question: its Wine may change the prefix, for the rest of
    // this run, and the plan goes on without the question. Until then, nothing starts where a plan
    // has a question.
    void allow(WinePlan& plan);

private:
    std::string allowedWine_;
};

} // namespace quorvane
