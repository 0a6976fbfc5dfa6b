#pragma once

// What one click does with Wine in the prefix, decided once when the click begins and then carried
// out as decided: whether the folder is a prefix, whether its server runs, which Wine starts our
// helper there and why, and whether that start would change the prefix, so that the player must
// say yes first.

#include "game/wine/prefixes/update_stamp.h"
#include "game/wine/running/helper/helper_launch.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// What a Wine start would do to the prefix.
enum class PrefixVerdict {
    ServerRunning, // Wine runs there already: a start changes nothing
    Matches,       // set up by this Wine, or its stamp turns updates off
    WouldUpdate,   // this Wine would first update it for its own version
    CannotTell,    // the stamp or this Wine's wine.inf cannot be read: it may update
    NotSetUp,      // no stamp and no drive_c: Wine would build a whole Windows there
};

struct WinePlan {
    std::filesystem::path prefix;
    bool isPrefix = false;
    bool serverRunning = false;
    // The helper started quietly for the registry, and with the player's environment for the game.
    HelperLaunch registryLaunch;
    HelperLaunch playerLaunch;
    UpdateStamp stamp; // the prefix's stamp against the Wine's wine.inf, behind the verdict
    PrefixVerdict verdict = PrefixVerdict::Matches;
    // Why a Wine start needs the player's yes, as a question for them; nothing when it does not.
    std::optional<std::string> question;

    // What the player is told after a No.
    std::string declined() const;
};

// What the click does: reach the registry, where Wine starts only through a running server (the
// files are edited otherwise), or Run, where Wine always starts.
enum class WineUse { Registry, Run };

// The plan for a click in `prefix`. `allowedWine` is a Wine the player has already said yes to
// in this run of the program. A registry click without a server plans no Wine at all.
WinePlan planWine(const WinePrefix& prefix, const std::vector<std::filesystem::path>& helperFolders,
                  const std::string& allowedWine, WineUse use);

} // namespace quorvane
