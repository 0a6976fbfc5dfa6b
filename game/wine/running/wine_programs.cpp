/*
 * Works out which Wine programs the environment points to and what architecture a new prefix would
 * get. wineProgram and wineserverProgram return names that may still need a PATH search;
 * findInPath turns such a name into a file, and defaultPrefixArch uses both steps when $WINEARCH
 * does not settle the matter. The environment is read anew on each call, and a variable set to an
 * empty text counts as unset.
 */
#include "game/wine/running/wine_programs.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

const char* nonEmptyEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// 1 for a 32-bit ELF program, 2 for a 64-bit one, 0 otherwise (a script, for example).
int elfClass(const fs::path& program)
{
    std::ifstream in(program, std::ios::binary);
    char header[5] = {};
    // A file shorter than five bytes fails the read and gives 0. The literal is split because \x7f
    // would otherwise take the E as another hex digit.
    if (!in.read(header, sizeof header)
        || std::memcmp(header,
                       "\x7f"
                       "ELF",
                       4)
               != 0)
        return 0;
    return header[4];
}

} // namespace

std::optional<fs::path> findInPath(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0 ? std::optional<fs::path>(program) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        // An empty entry means the current folder: "/a::/b" tries /a, then ".", then /b.
        std::string candidate(folder.empty() ? std::string_view(".") : folder);
        candidate += '/';
        candidate += program;
        struct stat info {};
        // Folders can pass the X_OK test too, hence the check for a regular file.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

std::string wineProgram()
{
    const char* wine = nonEmptyEnv("WINE");
    return wine ? wine : "wine";
}

std::string wineserverProgram()
{
    if (const char* server = nonEmptyEnv("WINESERVER"))
        return server;
    // WINE=/opt/w/bin/wine gives /opt/w/bin/wineserver; a bare name has no folder to look in.
    const fs::path wine = wineProgram();
    if (wine.has_parent_path())
        return (wine.parent_path() / "wineserver").string();
    return "wineserver";
}

WineArch defaultPrefixArch()
{
    const std::string_view arch = nonEmptyEnv("WINEARCH") ? nonEmptyEnv("WINEARCH") : "";
    if (arch == "win32")
        return WineArch::Win32;
    if (arch == "win64")
        return WineArch::Win64;
    // The server decides, and a 64-bit server makes a 64-bit prefix. Debian's wineserver is a
    // script that picks wineserver64 when it is installed.
    if (::access("/usr/lib/wine/wineserver64", X_OK) == 0 || findInPath("wine64"))
        return WineArch::Win64;
    const std::optional<fs::path> server = findInPath(wineserverProgram());
    // A script gives class 0 and settles nothing here, so the tests below go on.
    if (server && elfClass(*server) == 1)
        return WineArch::Win32;
    if (::access("/usr/lib/wine/wineserver32", X_OK) == 0)
        return WineArch::Win32;
    return sizeof(void*) == 8 ? WineArch::Win64 : WineArch::Win32;
}

} // namespace quorvane
