#pragma once

// Wine prefixes and game launcher layouts crafted as files, as Wine and the launchers leave them,
// for tests that look for the game's prefix: no Wine is needed.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane::tests {

enum class GameInstall {
    None,
    Installed, // the install key with the game's command line, in the 32-bit view
    EmptyKey,  // the install key alone, as Run leaves it where the game is not
};

// A prefix folder with system.reg (arch "win32", "win64", or "" for no #arch line) and user.reg.
void makeWinePrefix(const std::filesystem::path& folder, std::string_view arch, GameInstall game);

// Writes the file, making its folders.
void writeFile(const std::filesystem::path& file, std::string_view text);

// Every file under the folder with its bytes, one line each ("path: content", "folder/", "link -> target"), to
// compare a folder before and after.
std::string folderListing(const std::filesystem::path& folder);

} // namespace quorvane::tests
