#pragma once

// Which helper a prefix runs, where it is, and the Wine that starts it there, with what
// environment: quorvane-wine-helper64.exe in a 64-bit prefix, quorvane-wine-helper32.exe in a
// 32-bit one (a 64-bit program cannot start there).

#include "game/wine/running/helper/child_process.h"
#include "game/wine/prefixes/wine_prefix.h"
#include "game/wine/running/wine_release.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

std::string helperFileName(WineArch arch);

// Beside our own program, then in <our folder>/../libexec/quorvane/.
std::vector<std::filesystem::path> defaultHelperFolders();

// The prefix's helper in the first of the folders that holds it.
std::optional<std::filesystem::path> findHelper(const std::vector<std::filesystem::path>& folders, WineArch arch);

// The Wine program the helper is started with, and why that one, in the order docs/behaviour.md
// gives ("Waits, the Wine chosen, and when Quorvane asks first"); this is that order's one
// implementation. `found` is false when the program does not exist or cannot be run.
struct WineChoice {
    enum class Source { WineVariable, RunningServer, Launcher, Path };
    std::string program;
    std::string why;
    bool found = false;
    Source source = Source::Path;
    std::optional<std::filesystem::path> missingRecorded;
    // Why this Wine is not run at all, for the player (a launcher's Wine inside its Flatpak folder).
    std::string refusal;
    // The player or the prefix's launcher chose this Wine, which updates the prefix at its own
    // next start anyway: its update needs no question.
    bool chosenForPrefix() const { return source == Source::WineVariable || source == Source::Launcher; }
};
// `serverProgram` is the running server's program file, as the caller found it.
WineChoice chooseWine(const WinePrefix& prefix, const std::optional<std::filesystem::path>& serverProgram);
// The same, looking for the running server itself.
WineChoice chooseWine(const WinePrefix& prefix);

// The TMPDIR a Wine program is given: ours; the running server's (serverTmpdir), under which
// Debian's Wine before 10 looks for the server's folder named in <prefix>/wineserver; or none,
// also where that is /tmp, where Wine looks without one.
// Debian's Wine 10 looks there too when /run/user/<uid> is missing, but then aborts ("free():
// invalid pointer") whenever TMPDIR is set; without one it keeps and finds its server under /tmp.
struct WineTmpdir {
    enum class Kind { Ours, Server, None };
    Kind kind = Kind::Ours;
    std::string folder; // for Server
};
WineTmpdir wineTmpdir(const std::optional<WineRelease>& release, const std::optional<std::string>& serverTmpdir,
                      bool runtimeFolderExists);
// The same for this user: whether /run/user/<uid> exists.
WineTmpdir wineTmpdir(const std::optional<WineRelease>& release, const std::optional<std::string>& serverTmpdir);

// The environment for a Wine program in the prefix: ours with WINEPREFIX set, WINEDEBUG=-all when
// `quiet`, and TMPDIR as decided (wineTmpdir). The locale stays ours: Wine derives the game's code
// page from it.
std::vector<std::string> wineEnvironment(const std::filesystem::path& prefix, bool quiet);
std::vector<std::string> wineEnvironment(const std::filesystem::path& prefix, bool quiet, const WineTmpdir& tmpdir);

// The helper started by Wine in the prefix, or why it cannot be (no helper, no Wine found).
// Quiet for the registry; with the player's own environment for a start of the game.
struct HelperLaunch {
    ChildCommand command;
    std::string failure;
    std::filesystem::path prefix;
    WineChoice wine;
    std::string wineBootNote; // what Wine's own set-up of the prefix means for this start, for the player
};
HelperLaunch helperLaunch(const WinePrefix& prefix, const std::vector<std::filesystem::path>& folders,
                          bool playersEnvironment);
// The same with the Wine chosen and the running server's TMPDIR (serverTmpdir) already found.
HelperLaunch helperLaunch(const WinePrefix& prefix, const std::vector<std::filesystem::path>& folders,
                          const WineChoice& wine, const std::optional<std::string>& serverTmpdir,
                          bool playersEnvironment);

} // namespace quorvane
