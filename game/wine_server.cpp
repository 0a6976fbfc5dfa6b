/*
 * Tells whether a Wine server runs for a prefix and builds the environment in which a client finds
 * that server. The device and inode of the prefix folder give the name of the server's folder,
 * which is looked for in the expected places and among the working folders of running processes. A
 * folder alone proves nothing: a server counts as running only while the lock file in it is
 * locked. wineEnvironment uses the process search, through serverTmpdir, to hand on the TMPDIR the
 * server was started with. Nothing is cached, so an answer can be outdated as soon as a server
 * starts or stops.
 */
#include "game/wine_server.h"

#include "game/wine_prefix.h"

#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace quorvane {

namespace {

namespace fs = std::filesystem;

// Asks with F_GETLK whether a write lock on the first byte would be refused; nothing gets locked.
// The kernel then overwrites `lock` with the conflicting lock, or sets l_type to F_UNLCK when
// there is none. Locks of the calling process itself are not reported, and a file that cannot be
// opened counts as not held.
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

// An unset variable reads as an empty one, since a std::string must not be built from a null
// pointer.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// 1 for a 32-bit ELF program, 2 for a 64-bit one, 0 otherwise (a script, for example).
int elfClass(const fs::path& program)
{
    std::ifstream in(program, std::ios::binary);
    char header[5] = {};
    // The literal is split because "E" is a hex digit and would otherwise become part of the \x
    // escape. A file shorter than five bytes fails the read and gives 0.
    if (!in.read(header, sizeof header) || std::memcmp(header, "\x7f" "ELF", 4) != 0)
        return 0;
    return header[4];
}

} // namespace

// Both numbers are written in hex: device 2049 and inode 131074 give "server-801-20002". stat
// follows symbolic links, so a prefix reached through a link gets the same name.
static std::optional<std::string> serverFolderName(const fs::path& prefix)
{
    struct stat st {};
    if (::stat(prefix.c_str(), &st) != 0)
        return std::nullopt;
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return name;
}

std::vector<fs::path> wineServerFolders(const fs::path& prefix)
{
    const std::optional<std::string> folderName = serverFolderName(prefix);
    if (!folderName)
        return {};
    const std::string& name = *folderName;
    const std::string uid = std::to_string(::getuid());

    std::vector<fs::path> folders{fs::path("/tmp") / (".wine-" + uid) / name,
                                  fs::path("/run/user") / uid / "wine" / name};
    std::ifstream named(prefix / "wineserver");
    std::string folder;
    if (named && std::getline(named, folder) && !folder.empty()) {
        if (folder.front() == '/') {
            folders.push_back(fs::path(folder) / name);
        } else {
            // This is our TMPDIR, which may differ from the server's, so /tmp is listed as well.
            // With TMPDIR=/var/tmp and "w" in the file, the parents are /var/tmp/w and /tmp/w.
            const std::string tmpdir = environment("TMPDIR");
            if (!tmpdir.empty())
                folders.push_back(fs::path(tmpdir) / folder / name);
            folders.push_back(fs::path("/tmp") / folder / name);
        }
    }
    return folders;
}

// The paths returned are /proc/<pid>/cwd links, not the folders' own names; files can be opened
// through them, but serverTmpdir must resolve them to learn the real place.
std::vector<fs::path> runningServerFolders(const fs::path& prefix)
{
    const std::optional<std::string> name = serverFolderName(prefix);
    if (!name)
        return {};
    // The leading slash makes the whole last path component match, not just its tail.
    const std::string suffix = "/" + *name;
    std::vector<fs::path> folders;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return folders;
    // The server works in its own folder, named after the prefix's device and inode. One
    // readlink per process finds it: every run of a handler looks, so the look must be cheap.
    const uid_t uid = ::getuid();
    char cwd[PATH_MAX];
    while (const dirent* entry = ::readdir(proc)) {
        const std::string_view pid = entry->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        const std::string link = std::string(pid) + "/cwd";
        // readlinkat adds no NUL, hence the view with an explicit length. It fails for a process
        // that has ended or may not be inspected, and such a process is skipped.
        const ssize_t length = ::readlinkat(::dirfd(proc), link.c_str(), cwd, sizeof cwd);
        if (length <= 0 || !std::string_view(cwd, static_cast<std::size_t>(length)).ends_with(suffix))
            continue;
        const fs::path process = fs::path("/proc") / pid;
        struct stat owner {};
        std::string command;
        std::ifstream comm(process / "comm");
        if (::stat(process.c_str(), &owner) == 0 && owner.st_uid == uid && std::getline(comm, command)
            && command.starts_with("wineserver"))
            folders.push_back(process / "cwd");
    }
    ::closedir(proc);
    return folders;
}

// Only a relative folder name in the prefix's "wineserver" file depends on TMPDIR; with an
// absolute one, or none, there is nothing to hand on.
std::optional<std::string> serverTmpdir(const fs::path& prefix)
{
    std::ifstream named(prefix / "wineserver");
    std::string folder;
    if (!named || !std::getline(named, folder) || folder.empty() || folder.front() == '/')
        return std::nullopt;
    for (const fs::path& running : runningServerFolders(prefix)) {
        std::error_code error;
        const fs::path where = fs::read_symlink(running, error);
        // For "w" in the file and a server working in /var/tmp/w/server-801-20002, the result is
        // /var/tmp. The folder must also exist under that path as we see it, or a client could not
        // use it.
        if (!error && where.is_absolute() && where.parent_path().filename() == folder
            && lockHeld(running / "lock") && fs::is_directory(where, error))
            return where.parent_path().parent_path().string();
    }
    return std::nullopt;
}

bool wineServerRunning(const fs::path& prefix)
{
    for (const fs::path& folder : wineServerFolders(prefix))
        if (lockHeld(folder / "lock"))
            return true;
    // Catches a server outside the expected folders, such as one started with another TMPDIR.
    for (const fs::path& folder : runningServerFolders(prefix))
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
        // An empty part of PATH means the current folder: "/a::/b" is searched as /a, ".", /b.
        if (folder.empty())
            folder = ".";
        const std::string candidate = folder + "/" + program;
        struct stat info{};
        // Folders can pass the X_OK test too, so the regular file test is needed.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

std::vector<std::string> wineEnvironment(const fs::path& prefix)
{
    // A client with another TMPDIR than the running server's would not find it and would start a
    // second server for the prefix.
    const std::optional<std::string> tmpdir = serverTmpdir(prefix);
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        // Entries that are set anew below are dropped first, so that no name appears twice; our
        // TMPDIR stays when no server dictates one.
        if (!text.starts_with("WINEPREFIX=") && !text.starts_with("WINEDEBUG=")
            && !(tmpdir && text.starts_with("TMPDIR=")))
            env.emplace_back(text);
    }
    env.push_back("WINEPREFIX=" + prefix.string());
    env.push_back("WINEDEBUG=-all");
    if (tmpdir)
        env.push_back("TMPDIR=" + *tmpdir);
    return env;
}

std::string defaultPrefixArch()
{
    // Any other value of WINEARCH is ignored and the installed programs decide.
    const std::string arch = environment("WINEARCH");
    if (arch == "win32" || arch == "win64")
        return arch;
    // The server decides, and a 64-bit server makes a 64-bit prefix. Debian's wineserver is a
    // script that picks wineserver64 when it is installed.
    if (::access("/usr/lib/wine/wineserver64", X_OK) == 0 || findInPath("wine64"))
        return "win64";
    const std::optional<fs::path> server = findInPath(wineserverProgram());
    // A script gives class 0 and settles nothing, so the checks below go on.
    if (server && elfClass(*server) == 1)
        return "win32";
    if (::access("/usr/lib/wine/wineserver32", X_OK) == 0)
        return "win32";
    // With no other clue, the pointer size of this program decides.
    return sizeof(void*) == 8 ? "win64" : "win32";
}

} // namespace quorvane
