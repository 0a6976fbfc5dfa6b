#pragma once

#include "game/registry_backend.h"

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane {

// A prefix's architecture, as Wine takes it from the #arch line of its system.reg.
enum class WineArch { Win32, Win64 };

// "win32" or "win64", as Wine writes it.
const char* archName(WineArch arch);

// The Wine that a game launcher runs a prefix with, as the launcher's own files record it.
struct RecordedWine {
    std::string launcher; // who records it: "Lutris", "Steam (Flatpak)", ...
    std::string name;     // the launcher's own name for it: "wine-ge-8-26-x86_64", "Proton 8.0", "system"
    // Its wine program (which may be missing on disk); nothing when the launcher runs the
    // system's Wine, `wine` from PATH.
    std::optional<std::filesystem::path> program;
};

// One Wine prefix: the folder whose registry and programs are the game's.
struct WinePrefix {
    std::filesystem::path folder;
    // Wine made it: it holds system.reg. Nothing is written to or started in any other folder,
    // where Wine would fill it with a whole new Windows.
    bool isPrefix = false;
    // Wine takes a system.reg without an #arch line as 32-bit; a folder without one gets what
    // Wine would make there now (defaultPrefixArch).
    WineArch arch = WineArch::Win64;
    // The Wine that the prefix's game launcher runs it with, where that is known.
    std::optional<RecordedWine> wine;

    // The folder as it is now: a look at its system.reg's first lines.
    static WinePrefix at(std::filesystem::path folder);

    // Where the game, a 32-bit program, finds the key `path` of the root in this prefix.
    std::string keyOf32BitView(RootKey root, const std::string& path) const;
};

// Where a 32-bit program's key lives in a prefix of the architecture: in a 64-bit prefix its
// HKLM\Software\X is Software\Wow6432Node\X; HKCU, and a 32-bit prefix, are never redirected.
std::string keyOf32BitView(RootKey root, const std::string& path, WineArch arch);

// Whether the folder holds system.reg: only a file that is not there says no; a folder we may not
// look into is left to fail with its own error.
bool isWinePrefix(const std::filesystem::path& folder);

// Why nothing is written to or started in a folder that is no Wine prefix, and how to choose another.
std::string notAWinePrefixMessage(const std::filesystem::path& folder);

} // namespace quorvane
