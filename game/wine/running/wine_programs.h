#pragma once

// Finding the programs of the installed Wine.

#include "game/wine/prefixes/wine_prefix.h"

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane {

// An executable file of that name along $PATH (or the name itself when it holds a "/").
std::optional<std::filesystem::path> findInPath(const std::string& program);

// The Wine program the player names: $WINE when set (game launchers bring their own Wine
// builds), else "wine", looked up in PATH.
std::string wineProgram();

// The Wine server program that belongs to wineProgram(): $WINESERVER when set, else "wineserver"
// beside $WINE when that names a file in a folder, else "wineserver", looked up in PATH.
std::string wineserverProgram();

// The architecture Wine would give a prefix it creates now: $WINEARCH, else the installed Wine's.
WineArch defaultPrefixArch();

} // namespace quorvane
