#pragma once

// Finding the Wine prefixes a player already has, and which of them hold the game, from the
// files that Wine and the game launchers leave: nothing is started, nothing is written.

#include "core/files/file_stamp.h"
#include "game/wine/prefixes/discovery_bounds.h"
#include "game/wine/prefixes/wine_prefix.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// What a prefix's machine-wide registry (system.reg) says, read with our own scanner.
struct PrefixContents {
    bool isPrefix = false; // it has a system.reg: Wine made it
    // "win32" or "win64" (Wine takes a system.reg without the line as win32); empty when the
    // file cannot be read or Wine would not load it.
    std::string arch;
    // The game's install key, as Run reads it (the 32-bit view: under Software\Wow6432Node in a
    // win64 prefix), holds the game's command line, value "Program". The key alone proves
    // nothing: Run creates it empty in whatever prefix it is aimed at.
    bool holdsGame = false;
};

// A system.reg larger than this is not read: booted prefixes hold 1 to 2 MB, busy ones some tens.
inline constexpr std::uintmax_t kLargestSystemReg = std::uintmax_t{256} * 1024 * 1024;

PrefixContents inspectPrefix(const std::filesystem::path& prefix);

struct FoundPrefix {
    std::filesystem::path path;
    std::vector<std::string> keptBy; // "$WINEPREFIX", "Wine", "Lutris", "Steam (Flatpak)", ...
    std::string arch;
    bool holdsGame = false;
    // The Wine that the first of its launchers that records one runs it with.
    std::optional<RecordedWine> wine;
};

// "32-bit" or "64-bit"; "unknown" when its system.reg cannot be read.
std::string bitsOf(const FoundPrefix& prefix);
// Who keeps it: "Lutris, $WINEPREFIX".
std::string keptByText(const FoundPrefix& prefix);

// Where the launchers keep their files: the user's home and the XDG base folders.
struct LauncherHome {
    std::filesystem::path home;
    std::optional<std::filesystem::path> winePrefixVariable; // $WINEPREFIX
    std::optional<std::filesystem::path> configHome;         // $XDG_CONFIG_HOME when absolute
    std::optional<std::filesystem::path> dataHome;           // $XDG_DATA_HOME when absolute

    static LauncherHome ofEnvironment();
};

struct Discovery {
    std::vector<FoundPrefix> prefixes;
    bool cut = false; // a bound was reached: what lies past it is left out
};

// Every Wine prefix that $WINEPREFIX, ~/.wine, Lutris, Bottles, Steam, Heroic and PlayOnLinux
// (and the Flatpak builds of Lutris, Bottles, Steam and Heroic) name or keep, in that order, each
// folder once (by its real path) with every launcher that keeps it and the Wine that the first of
// them to record one runs it with. Folders without system.reg are left out: they are no prefixes.
// Each file is read once, and the search ends at `bounds`.
Discovery discoverPrefixes(const LauncherHome& where, const DiscoveryBounds& bounds = {});

struct WineSearch {
    std::optional<RecordedWine> wine;
    bool cut = false; // a bound was reached before a launcher recorded one
};

// The Wine that a launcher records for the prefix folder (compared by real path), found as
// discoverPrefixes finds it, but without looking into any prefix: only the launchers' files that
// could name it are read, and the search ends at the first launcher that records one.
WineSearch recordedWineOf(const std::filesystem::path& prefix, const LauncherHome& where,
                          const DiscoveryBounds& bounds = {});

// What --list-prefixes and --verbose say when a search was cut.
std::string discoveryCutNote(const DiscoveryBounds& bounds = {});

} // namespace quorvane
