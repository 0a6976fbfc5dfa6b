/*
 * Starts Wine programs as child processes tied to one prefix folder, waits for them, and uses that
 * to find or boot a prefix. The boot steps run only when no folder is given and system.reg is
 * missing, and later callers get the same stored path.
 */
#include "booted_prefix.h"

#include <cstdlib>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>

extern char** environ;

namespace quorvane::bench {

namespace fs = std::filesystem;

int runInPrefix(const std::vector<std::string>& arguments, const fs::path& prefix)
{
    std::vector<std::string> environment{"WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all",
                                         "WINEDLLOVERRIDES=mscoree,mshtml=", "DISPLAY="};
    // The four names set above are skipped here, so the child sees one value for each of them.
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view name(*entry);
        if (!name.starts_with("WINEPREFIX=") && !name.starts_with("WINEDEBUG=") && !name.starts_with("DISPLAY=")
            && !name.starts_with("WINEDLLOVERRIDES="))
            environment.emplace_back(*entry);
    }
    // Both arrays only point into the strings, so they are filled once environment has stopped
    // growing.
    std::vector<char*> argv, envp;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const fs::path& bootedPrefix()
{
    static const fs::path prefix = [] {
        if (const char* given = std::getenv("QUORVANE_BENCH_PREFIX"))
            return fs::path(given);
        const fs::path made = fs::absolute("bench-prefix");
        if (!fs::exists(made / "system.reg")) {
            runInPrefix({"wineboot", "-i"}, made);
            // The prefix's server saves the registry files as it ends, so system.reg is checked
            // after this wait.
            runInPrefix({"wineserver", "-w"}, made);
        }
        if (!fs::exists(made / "system.reg"))
            throw std::runtime_error("no booted prefix: set QUORVANE_BENCH_PREFIX or install Wine");
        return made;
    }();
    return prefix;
}

} // namespace quorvane::bench
