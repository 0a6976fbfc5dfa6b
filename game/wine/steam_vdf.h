#pragma once

// Steam's list of its library folders (libraryfolders.vdf, Valve's KeyValues text).

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::launcher_files {

// The library folders of a Steam libraryfolders.vdf: every "path" value, and the numbered
// entries of the older format.
std::vector<std::string> steamLibraryFolders(std::string_view vdf);

} // namespace quorvane::launcher_files
