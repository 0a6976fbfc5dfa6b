#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// The folders where a Wine server for the prefix keeps its socket and lock: upstream Wine's
// /tmp/.wine-<uid>/server-<dev>-<ino>, Debian's /run/user/<uid>/wine/server-<dev>-<ino>, and the
// folder that Debian names in <prefix>/wineserver. Empty when the prefix does not exist.
std::vector<std::filesystem::path> wineServerFolders(const std::filesystem::path& prefix);

// Whether a Wine server runs for the prefix: the lock file in one of its folders is held.
bool wineServerRunning(const std::filesystem::path& prefix);

// An executable file of that name along $PATH (or the name itself when it holds a "/").
std::optional<std::filesystem::path> findInPath(const std::string& program);

// The environment for a Wine program in the prefix: ours with WINEPREFIX set, WINEDEBUG=-all
// and, under a locale that is not UTF-8, LC_CTYPE=C.UTF-8 so that arguments reach Wine unchanged.
std::vector<std::string> wineEnvironment(const std::filesystem::path& prefix);

// Runs `wine <arguments...>` in the prefix: no shell, WINEPREFIX set, WINEDEBUG=-all, a UTF-8
// locale so that arguments reach Wine unchanged, standard streams on /dev/null. The exit code, or
// -1 when wine could not be started or did not exit normally.
int runWine(const std::filesystem::path& prefix, const std::vector<std::string>& arguments);

// The architecture Wine would give a prefix it creates now: "win32" or "win64" ($WINEARCH, else
// the installed Wine).
std::string defaultPrefixArch();

} // namespace quorvane
