#pragma once

#include <filesystem>
#include <optional>
#include <sys/types.h>
#include <string>
#include <vector>

namespace quorvane {

// The folders where a Wine server for the prefix keeps its socket and lock: upstream Wine's
// /tmp/.wine-<uid>/server-<dev>-<ino>, Debian's /run/user/<uid>/wine/server-<dev>-<ino>, and the
// folder that Debian names in <prefix>/wineserver. Only those that exist and, with the folder
// that holds them, are real folders of the user's, as Wine demands. Empty when the prefix does not
// exist.
std::vector<std::filesystem::path> wineServerFolders(const std::filesystem::path& prefix);

// The folders of the user's running `wineserver` processes that serve the prefix, as
// /proc/<pid>/cwd: a server works in its server-<dev>-<ino> folder, whatever TMPDIR it was started
// with, so this finds servers that wineServerFolders cannot name. While a server works in the
// prefix (loading or saving the registry), its folder is the /proc/<pid>/fd entry it keeps open.
std::vector<std::filesystem::path> runningServerFolders(const std::filesystem::path& prefix);

// Whether a Wine server runs for the prefix: the lock file in one of its folders (either kind
// above) is held. A caller that wrote a registry file asks again afterwards: a server that started
// meanwhile may have loaded the old file.
bool wineServerRunning(const std::filesystem::path& prefix);

// The TMPDIR under which Debian's Wine finds the prefix's running server: its folder is named in
// <prefix>/wineserver relative to the TMPDIR of whoever started it. Nothing when no running server
// has its folder there, or the name is absolute.
std::optional<std::string> serverTmpdir(const std::filesystem::path& prefix);

// The process of the Wine server running for the prefix, as the holder of its lock.
std::optional<pid_t> runningServerPid(const std::filesystem::path& prefix);

// The program file of the Wine server running for the prefix (/proc/<pid>/exe); nothing when none
// runs or its file is gone.
std::optional<std::filesystem::path> runningServerProgram(const std::filesystem::path& prefix);

// Whether Wine's own set-up of the prefix runs: a wineboot of the user's among the processes
// whose WINEPREFIX is the prefix. Wine runs it for the first program of a new server and to update
// the prefix for another Wine version; cut short, it leaves the prefix's server hanging.
bool wineBootRunning(const std::filesystem::path& prefix);

// The prefix's running Wine server as one look finds it: the holder of its lock, its program file
// (/proc/<pid>/exe, nothing when gone or held from another pid namespace), and the TMPDIR under
// which Debian's Wine finds it (serverTmpdir). Nothing when no server runs.
struct RunningServer {
    pid_t pid = 0;
    std::optional<std::filesystem::path> program;
    std::optional<std::string> tmpdir;
};
std::optional<RunningServer> findRunningServer(const std::filesystem::path& prefix);

} // namespace quorvane
