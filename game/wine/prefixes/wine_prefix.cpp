/*
 * Tells whether a folder is a Wine prefix, which architecture it has, and where a 32-bit program's
 * registry key lives in it. WinePrefix::at looks for system.reg first and takes the architecture
 * from the start of that file; the member keyOf32BitView hands that architecture to the free
 * function, which rewrites the path.
 */
#include "game/wine/prefixes/wine_prefix.h"

#include "core/files/file_stamp.h"
#include "core/text/letter_case.h"
#include "game/wine/registry/regfile/wine_registry_scan.h"
#include "game/wine/running/wine_programs.h"

#include <string_view>
#include <system_error>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// Wine writes #arch among the first lines, before the first key.
constexpr std::size_t kHeadBytes = std::size_t{64} * 1024;

std::optional<std::string> archOfHead(const fs::path& systemReg)
{
    std::string head = readFileStart(systemReg, kHeadBytes).value_or(std::string());
    if (const std::size_t firstKey = head.find("\n["); firstKey != std::string::npos)
        head.resize(firstKey + 1);
    return winereg::registryArch(head);
}

} // namespace

const char* archName(WineArch arch)
{
    return arch == WineArch::Win64 ? "win64" : "win32";
}

WinePrefix WinePrefix::at(fs::path folder)
{
    WinePrefix prefix;
    // A system.reg that cannot be read, or whose start registryArch turns down, gives no value;
    // that never equals "win64", so such a prefix counts as 32-bit.
    prefix.isPrefix = isWinePrefix(folder);
    if (prefix.isPrefix)
        prefix.arch = archOfHead(folder / "system.reg") == "win64" ? WineArch::Win64 : WineArch::Win32;
    else
        prefix.arch = defaultPrefixArch();
    // Moved last, because the calls above still read the folder.
    prefix.folder = std::move(folder);
    return prefix;
}

std::string WinePrefix::keyOf32BitView(RootKey root, const std::string& path) const
{
    return quorvane::keyOf32BitView(root, path, arch);
}

std::string keyOf32BitView(RootKey root, const std::string& path, WineArch arch)
{
    if (root != RootKey::LocalMachine || arch != WineArch::Win64)
        return path;
    const std::size_t end = path.find('\\');
    const std::string_view first = std::string_view(path).substr(0, end);
    if (!equalsIgnoringAsciiCase(first, "Software"))
        return path;
    if (end == std::string::npos)
        return path + "\\Wow6432Node";
    const std::size_t nextEnd = path.find('\\', end + 1);
    const std::string_view second = std::string_view(path).substr(end + 1, nextEnd - end - 1);
    if (equalsIgnoringAsciiCase(second, "Wow6432Node"))
        return path;
    // For Software\X, end is 8: the result is Software, then \Wow6432Node, then \X.
    return path.substr(0, end) + "\\Wow6432Node" + path.substr(end);
}

bool isWinePrefix(const fs::path& folder)
{
    std::error_code error;
    // status follows links, so a system.reg link whose target is gone counts as not found.
    return fs::status(folder / "system.reg", error).type() != fs::file_type::not_found;
}

std::string notAWinePrefixMessage(const fs::path& folder)
{
    return folder.string()
           + " is not a Wine prefix (it has no system.reg); choose the game's prefix with "
             "--prefix or WINEPREFIX";
}

} // namespace quorvane
