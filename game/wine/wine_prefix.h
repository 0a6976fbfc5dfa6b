#pragma once

#include <filesystem>
#include <string>

namespace quorvane {

// The Wine prefix whose registry and programs are the game's: the one chosen on the command line
// (setWinePrefix), else $WINEPREFIX when set, else ~/.wine.
std::filesystem::path winePrefix();

// Whether the folder is a Wine prefix: one that Wine made holds system.reg. Any other folder is
// never written to as one, since Wine would then fill it with a whole new Windows.
bool isWinePrefix(const std::filesystem::path& folder);

// Why nothing is written to or started in a folder that is no Wine prefix, and how to choose another.
std::string notAWinePrefixMessage(const std::filesystem::path& folder);

// Chooses the prefix for the rest of the run (the program's --prefix option).
void setWinePrefix(std::filesystem::path prefix);

// The Wine program to start: $WINE when set (game launchers bring their own Wine builds), else
// "wine", looked up in PATH.
std::string wineProgram();

// The Wine server program that belongs to wineProgram(): $WINESERVER when set, else "wineserver"
// beside $WINE when that names a file in a folder, else "wineserver", looked up in PATH.
std::string wineserverProgram();

} // namespace quorvane
