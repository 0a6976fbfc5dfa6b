#include "game/wine/running/wine_server.h"

#include "core/files/file_stamp.h"
#include "core/files/posix_handles.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace quorvane {

namespace {

namespace fs = std::filesystem;

// The process holding the server's lock: its pid (0 when the lock is held from another pid
// namespace), nothing when the lock is free.
std::optional<pid_t> lockHolder(const fs::path& lockFile)
{
    const Descriptor fd(::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid())
        return std::nullopt;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    const bool held = ::fcntl(fd.get(), F_GETLK, &lock) == 0 && lock.l_type == F_WRLCK;
    return held ? std::optional<pid_t>(lock.l_pid) : std::nullopt;
}

bool lockHeld(const fs::path& lockFile)
{
    return lockHolder(lockFile).has_value();
}

// The first line of a small file, empty when it is missing or no regular file.
std::string firstLineOf(const fs::path& file)
{
    const std::string text = readFileStart(file, 65536).value_or("");
    return text.substr(0, text.find('\n'));
}

// A folder that Wine would keep its server in: a real folder (no link) of the user's. Wine refuses
// any other ("... is not owned by you"), so a lock found in one is no server of ours.
bool ownFolder(const fs::path& folder)
{
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

static std::string serverFolderName(const struct stat& prefix)
{
    char name[64];
    // Two 64-bit numbers in hex always fit.
    (void)std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(prefix.st_dev),
                        static_cast<unsigned long long>(prefix.st_ino));
    return name;
}

static std::optional<std::string> serverFolderName(const fs::path& prefix)
{
    struct stat st {};
    if (::stat(prefix.c_str(), &st) != 0)
        return std::nullopt;
    return serverFolderName(st);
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
    const std::string folder = firstLineOf(prefix / "wineserver");
    if (!folder.empty()) {
        if (folder.front() == '/') {
            folders.push_back(fs::path(folder) / name);
        } else {
            const std::string tmpdir = environment("TMPDIR");
            if (!tmpdir.empty())
                folders.push_back(fs::path(tmpdir) / folder / name);
            folders.push_back(fs::path("/tmp") / folder / name);
        }
    }
    std::erase_if(folders, [](const fs::path& candidate) {
        return !ownFolder(candidate.parent_path()) || !ownFolder(candidate);
    });
    return folders;
}

namespace {

bool isNumber(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The processes holding a POSIX write lock, as /proc/locks lists them ("1: POSIX  ADVISORY  WRITE
// <pid> <dev>:<inode> 0 EOF", "->" before the type for a waiter); nothing when it cannot be read.
std::optional<std::vector<std::string>> writeLockHolders()
{
    const std::optional<std::string> text = readFileStart("/proc/locks", std::size_t{16} << 20);
    if (!text)
        return std::nullopt;
    std::vector<std::string> pids;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        std::vector<std::string_view> words;
        while (!line.empty()) {
            const std::size_t start = line.find_first_not_of(' ');
            if (start == std::string_view::npos)
                break;
            line.remove_prefix(start);
            const std::size_t length = std::min(line.find(' '), line.size());
            if (line.substr(0, length) != "->")
                words.push_back(line.substr(0, length));
            line.remove_prefix(length);
        }
        if (words.size() >= 5 && words[1] == "POSIX" && words[3] == "WRITE" && isNumber(words[4]))
            pids.emplace_back(words[4]);
    }
    std::sort(pids.begin(), pids.end());
    pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
    return pids;
}

std::vector<std::string> everyProcess()
{
    std::vector<std::string> pids;
    FolderStream proc("/proc");
    if (!proc)
        return pids;
    while (const dirent* entry = proc.next())
        if (isNumber(entry->d_name))
            pids.emplace_back(entry->d_name);
    return pids;
}

bool linksTo(const fs::path& link, std::string_view suffix)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    return length > 0 && std::string_view(target, static_cast<std::size_t>(length)).ends_with(suffix);
}

// The descriptor a server keeps open on its folder, to return there after it loaded or saved
// the registry in the prefix.
std::optional<fs::path> openFolder(const fs::path& process, std::string_view suffix)
{
    const fs::path descriptors = process / "fd";
    FolderStream folder(descriptors.c_str());
    if (!folder)
        return std::nullopt;
    while (const dirent* entry = folder.next())
        if (isNumber(entry->d_name) && linksTo(descriptors / entry->d_name, suffix))
            return descriptors / entry->d_name;
    return std::nullopt;
}

} // namespace

std::vector<fs::path> runningServerFolders(const fs::path& prefix)
{
    struct stat prefixId {};
    if (::stat(prefix.c_str(), &prefixId) != 0)
        return {};
    const std::string suffix = "/" + serverFolderName(prefixId);
    // The server works in its own folder, named after the prefix's device and inode, and holds a
    // write lock on the lock file there. Every handler looks, so the look must be cheap: only the
    // processes that hold a write lock are asked where they work, one readlink each. While the
    // server loads or saves the registry it works in the prefix itself (for good, when its own
    // folder does not allow running code): its open folder tells it then.
    const std::optional<std::vector<std::string>> holders = writeLockHolders();
    const uid_t uid = ::getuid();
    std::vector<fs::path> folders;
    for (const std::string& pid : holders ? *holders : everyProcess()) {
        const fs::path process = fs::path("/proc") / pid;
        std::optional<fs::path> folder;
        struct stat workplace {};
        if (linksTo(process / "cwd", suffix))
            folder = process / "cwd";
        else if (::stat((process / "cwd").c_str(), &workplace) == 0 && workplace.st_dev == prefixId.st_dev
                 && workplace.st_ino == prefixId.st_ino)
            folder = openFolder(process, suffix);
        if (!folder)
            continue;
        struct stat owner {};
        if (::stat(process.c_str(), &owner) == 0 && owner.st_uid == uid
            && readFileStart(process / "comm", 64).value_or("").starts_with("wineserver"))
            folders.push_back(*folder);
    }
    return folders;
}

std::optional<std::string> serverTmpdir(const fs::path& prefix)
{
    const std::string folder = firstLineOf(prefix / "wineserver");
    if (folder.empty() || folder.front() == '/')
        return std::nullopt;
    for (const fs::path& running : runningServerFolders(prefix)) {
        std::error_code error;
        const fs::path where = fs::read_symlink(running, error);
        if (!error && where.is_absolute() && where.parent_path().filename() == folder && lockHeld(running / "lock")
            && fs::is_directory(where, error))
            return where.parent_path().parent_path().string();
    }
    return std::nullopt;
}

bool wineServerRunning(const fs::path& prefix)
{
    for (const fs::path& folder : wineServerFolders(prefix))
        if (lockHeld(folder / "lock"))
            return true;
    for (const fs::path& folder : runningServerFolders(prefix))
        if (lockHeld(folder / "lock"))
            return true;
    return false;
}

std::optional<pid_t> runningServerPid(const fs::path& prefix)
{
    std::vector<fs::path> folders = wineServerFolders(prefix);
    for (const fs::path& running : runningServerFolders(prefix))
        folders.push_back(running);
    for (const fs::path& folder : folders)
        if (const std::optional<pid_t> holder = lockHolder(folder / "lock"); holder && *holder > 0)
            return holder;
    return std::nullopt;
}

std::optional<fs::path> runningServerProgram(const fs::path& prefix)
{
    const std::optional<pid_t> pid = runningServerPid(prefix);
    if (!pid)
        return std::nullopt;
    std::error_code error;
    const fs::path program = fs::read_symlink(fs::path("/proc") / std::to_string(*pid) / "exe", error);
    if (error || !program.is_absolute() || !fs::is_regular_file(program, error))
        return std::nullopt;
    return program;
}

bool wineBootRunning(const fs::path& prefix)
{
    std::error_code error;
    const fs::path real = fs::canonical(prefix, error);
    const uid_t uid = ::getuid();
    for (const std::string& pid : everyProcess()) {
        const fs::path process = fs::path("/proc") / pid;
        struct stat owner {};
        if (::stat(process.c_str(), &owner) != 0 || owner.st_uid != uid)
            continue;
        // Wine names its processes after their program; under an emulator only the command line
        // tells it. A process that ends meanwhile reads as empty.
        if (!readFileStart(process / "comm", 64).value_or("").starts_with("wineboot")
            && readFileStart(process / "cmdline", 65536).value_or("").find("wineboot.exe") == std::string::npos)
            continue;
        const std::string variables = readFileStart(process / "environ", std::size_t{1} << 20).value_or("");
        for (std::string_view rest = variables; !rest.empty();) {
            const std::size_t end = std::min(rest.find('\0'), rest.size());
            const std::string_view entry = rest.substr(0, end);
            rest.remove_prefix(std::min(end + 1, rest.size()));
            if (!entry.starts_with("WINEPREFIX="))
                continue;
            const fs::path named = entry.substr(std::string_view("WINEPREFIX=").size());
            std::error_code namedError;
            if (named == prefix || (!error && fs::canonical(named, namedError) == real && !namedError))
                return true;
            break;
        }
    }
    return false;
}

std::optional<RunningServer> findRunningServer(const fs::path& prefix)
{
    std::vector<fs::path> folders = wineServerFolders(prefix);
    for (fs::path& running : runningServerFolders(prefix))
        folders.push_back(std::move(running));
    for (const fs::path& folder : folders) {
        const std::optional<pid_t> holder = lockHolder(folder / "lock");
        if (!holder)
            continue;
        RunningServer server;
        server.pid = *holder;
        std::error_code error;
        const fs::path program = fs::read_symlink(fs::path("/proc") / std::to_string(*holder) / "exe", error);
        if (*holder > 0 && !error && program.is_absolute() && fs::is_regular_file(program, error))
            server.program = program;
        server.tmpdir = serverTmpdir(prefix);
        return server;
    }
    return std::nullopt;
}

} // namespace quorvane
