/*
 * Builds a small Wine prefix on disk, two registry text files and a drive_c/windows folder, and
 * turns a folder tree into one text that tests can compare. The registry text is composed in
 * memory and handed to writeFile, which makes parent folders, so the prefix folder need not exist
 * beforehand.
 */
#include "support/wine_prefixes.h"

#include "support/atomic_file.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace quorvane::tests {

namespace fs = std::filesystem;

void writeFile(const fs::path& file, std::string_view text)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // A failed open or write leaves the stream in a failed state, and flushing brings out errors
    // still held back by buffering, so this one check covers all three steps.
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

void makeWinePrefix(const fs::path& folder, std::string_view arch, GameInstall game)
{
    std::string system = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n";
    if (!arch.empty())
        system += "\n#arch=" + std::string(arch) + "\n";
    system += "\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1700000000\n#time=1da1b2c3d4e5f60\n"
              "\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n";
    // A 64-bit prefix keeps 32-bit programs' keys under Wow6432Node: "win64" gives
    // Software\\Wow6432Node\\Blizzard Entertainment\\Starcraft, while "win32" and an empty arch
    // give Software\\Blizzard Entertainment\\Starcraft.
    const std::string software = arch == "win64" ? "Software\\\\Wow6432Node" : "Software";
    if (game != GameInstall::None)
        system += "\n[" + software + "\\\\Blizzard Entertainment\\\\Starcraft] 1700000000\n#time=1da1b2c3d4e5f60\n";
    if (game == GameInstall::Installed)
        system += "\"InstallPath\"=\"C:\\\\Games\\\\StarCraft\"\n"
                  "\"Program\"=\"C:\\\\Games\\\\StarCraft\\\\StarCraft.exe\"\n";
    writeFile(folder / "system.reg", system);
    writeFile(folder / "user.reg",
              "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
                  + (arch.empty() ? std::string() : "\n#arch=" + std::string(arch) + "\n"));
    fs::create_directories(folder / "drive_c/windows");
}

std::string folderListing(const fs::path& folder)
{
    std::vector<std::string> lines;
    std::error_code error;
    if (!fs::exists(folder, error))
        return "(no folder)\n";
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string line = it->path().lexically_relative(folder).string();
        // Links are tested first because is_regular_file and is_directory follow them, and a link
        // would then be listed as its target.
        if (it->is_symlink())
            line += " -> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            line += ": " + readWholeFile(it->path()).value_or("(unreadable)");
        else if (it->is_directory())
            line += "/";
        lines.push_back(line);
    }
    // Directory iteration has no fixed order; sorting makes equal trees give equal text.
    std::sort(lines.begin(), lines.end());
    std::string listing;
    for (const std::string& line : lines)
        listing += line + "\n";
    return listing;
}

} // namespace quorvane::tests
