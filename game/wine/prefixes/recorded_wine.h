#pragma once

// The Wine that each launcher records for a prefix, read from the launcher's own files. Only the
// walk over the launchers' folders (prefix_discovery.cpp) uses it.

#include "game/wine/prefixes/wine_prefix.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// The home as a launcher sees it: from inside a Flatpak sandbox with the app folder `sandbox`, or,
// with none, as it is.
struct LauncherView {
    std::filesystem::path home;
    std::filesystem::path sandbox;

    // Where the sandbox keeps a path of the home: a sandbox that persists the home keeps it in its
    // own folder, and sees that rather than the real one.
    std::optional<std::filesystem::path> sandboxed(const std::filesystem::path& path) const;

    // A program the launcher names, where it is on disk: in the sandbox's home, else as named;
    // where it is nowhere, where the launcher itself would look first.
    std::filesystem::path programSeenFrom(const std::filesystem::path& program) const;
};

struct LutrisPlace {
    std::string launcher;
    std::filesystem::path runners; // <data folder>/runners/wine
    std::filesystem::path sandbox; // of the Flatpak build: its "system" Wine is not the host's
};

// The Wine a Lutris game runs with: its `wine: version:`, else the Wine runner's own; "ge-proton"
// counts as none (Lutris then lets umu pick a GE-Proton build, which nothing here records).
std::optional<RecordedWine> lutrisWine(const std::filesystem::path& home, const LutrisPlace& place,
                                       const std::optional<std::string>& version,
                                       const std::optional<std::string>& customPath);

// The Wine of a bottle: its runner in Bottles' runners folder (or a Proton build of Steam's
// compatibility tools), "sys-…" the system's Wine; a win64 bottle runs the runner's wine64 where
// it has one.
std::optional<RecordedWine> bottlesWine(const std::filesystem::path& home, const std::filesystem::path& bottle,
                                        const std::filesystem::path& runners, const std::string& launcher,
                                        bool sandboxed);

// The Proton build that last set up a Steam game's prefix.
std::optional<RecordedWine> steamWine(const LauncherView& view, const std::filesystem::path& compatData,
                                      const std::string& launcher);

// Heroic's entry for a Wine: {"bin", "name", "type"}; a Proton entry's "bin" is the build's
// script "proton". The Mac's "crossover" and "toolkit" run no Wine of ours.
std::optional<RecordedWine> heroicWine(const LauncherView& view, const std::vector<std::optional<std::string>>& entry,
                                       const std::string& launcher);

// The Wine of a PlayOnLinux prefix: its playonlinux.cfg's VERSION, a build of PlayOnLinux's for
// the prefix's ARCH, or none at all for the system's Wine.
std::optional<RecordedWine> playOnLinuxWine(const std::filesystem::path& prefix, const std::filesystem::path& builds);

} // namespace quorvane
