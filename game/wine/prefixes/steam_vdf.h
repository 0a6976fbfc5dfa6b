#pragma once

// Steam's list of its library folders (libraryfolders.vdf) and a compatibility tool's manifest
// (toolmanifest.vdf), Valve's KeyValues text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::launcher_files {

// The largest library list read.
inline constexpr std::size_t kLargestSteamVdf = 16 << 20;

// The library folders of a Steam libraryfolders.vdf: every "path" value, and the numbered
// entries of the older format.
std::vector<std::string> steamLibraryFolders(std::string_view vdf);

// Whether a compatibility tool's toolmanifest.vdf makes it a Proton build, as Bottles tells one:
// its "manifest" block's "commandline" or "compatmanager_layer_name" names "proton".
bool steamToolIsProton(std::string_view vdf);

} // namespace quorvane::launcher_files
