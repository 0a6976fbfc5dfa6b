#pragma once

#include <filesystem>

namespace quorvane {

// The Wine prefix whose registry and programs are the game's: $WINEPREFIX when set, else ~/.wine.
std::filesystem::path winePrefix();

} // namespace quorvane
