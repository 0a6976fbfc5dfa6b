#include "game/wine_server.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvane {

namespace {

namespace fs = std::filesystem;

bool lockHeld(const fs::path& lockFile)
{
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    const bool held = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type == F_WRLCK;
    ::close(fd);
    return held;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool isUtf8Locale()
{
    std::string locale = environment("LC_ALL");
    if (locale.empty())
        locale = environment("LC_CTYPE");
    if (locale.empty())
        locale = environment("LANG");
    for (char& c : locale)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return locale.find("utf-8") != std::string::npos || locale.find("utf8") != std::string::npos;
}

// 1 for a 32-bit ELF program, 2 for a 64-bit one, 0 otherwise (a script, for example).
int elfClass(const fs::path& program)
{
    std::ifstream in(program, std::ios::binary);
    char header[5] = {};
    if (!in.read(header, sizeof header) || std::memcmp(header, "\x7f" "ELF", 4) != 0)
        return 0;
    return header[4];
}

} // namespace

std::vector<fs::path> wineServerFolders(const fs::path& prefix)
{
    struct stat st {};
    if (::stat(prefix.c_str(), &st) != 0)
        return {};
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const std::string uid = std::to_string(::getuid());

    std::vector<fs::path> folders{fs::path("/tmp") / (".wine-" + uid) / name,
                                  fs::path("/run/user") / uid / "wine" / name};
    std::ifstream named(prefix / "wineserver");
    std::string folder;
    if (named && std::getline(named, folder) && !folder.empty()) {
        if (folder.front() == '/') {
            folders.push_back(fs::path(folder) / name);
        } else {
            const std::string tmpdir = environment("TMPDIR");
            if (!tmpdir.empty())
                folders.push_back(fs::path(tmpdir) / folder / name);
            folders.push_back(fs::path("/tmp") / folder / name);
        }
    }
    return folders;
}

bool wineServerRunning(const fs::path& prefix)
{
    for (const fs::path& folder : wineServerFolders(prefix))
        if (lockHeld(folder / "lock"))
            return true;
    return false;
}

std::optional<fs::path> findInPath(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0 ? std::optional<fs::path>(program) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        if (folder.empty())
            folder = ".";
        const std::string candidate = folder + "/" + program;
        struct stat info{};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

std::vector<std::string> wineEnvironment(const fs::path& prefix)
{
    std::vector<std::string> env;
    const bool utf8 = isUtf8Locale();
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with("WINEPREFIX=") || text.starts_with("WINEDEBUG=")
            || (!utf8 && (text.starts_with("LC_ALL=") || text.starts_with("LC_CTYPE="))))
            continue;
        env.emplace_back(text);
    }
    env.push_back("WINEPREFIX=" + prefix.string());
    env.push_back("WINEDEBUG=-all");
    if (!utf8)
        env.push_back("LC_CTYPE=C.UTF-8");
    return env;
}

int runWine(const fs::path& prefix, const std::vector<std::string>& arguments)
{
    std::vector<std::string> env = wineEnvironment(prefix);

    std::vector<std::string> argv{"wine"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args, envp;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "wine", &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string defaultPrefixArch()
{
    const std::string arch = environment("WINEARCH");
    if (arch == "win32" || arch == "win64")
        return arch;
    // The server decides, and a 64-bit server makes a 64-bit prefix. Debian's wineserver is a
    // script that picks wineserver64 when it is installed.
    if (::access("/usr/lib/wine/wineserver64", X_OK) == 0 || findInPath("wine64"))
        return "win64";
    const std::optional<fs::path> server = findInPath("wineserver");
    if (server && elfClass(*server) == 1)
        return "win32";
    if (::access("/usr/lib/wine/wineserver32", X_OK) == 0)
        return "win32";
    return sizeof(void*) == 8 ? "win64" : "win32";
}

} // namespace quorvane
