#pragma once

#include <filesystem>
#include <string>

namespace quorvane {

// The Wine prefix whose registry and programs are the game's: the one chosen on the command line
// (setWinePrefix), else $WINEPREFIX when set, else ~/.wine.
std::filesystem::path winePrefix();

// Chooses the prefix for the rest of the run (the program's --prefix option).
void setWinePrefix(std::filesystem::path prefix);

// The Wine program to start: $WINE when set (game launchers bring their own Wine builds), else
// "wine", looked up in PATH.
std::string wineProgram();

// The Wine server program that belongs to wineProgram(): $WINESERVER when set, else "wineserver"
// beside $WINE when that names a file in a folder, else "wineserver", looked up in PATH.
std::string wineserverProgram();

} // namespace quorvane
