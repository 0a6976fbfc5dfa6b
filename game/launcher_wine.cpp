#include "game/launcher.h"

#include "game/command_line.h"
#include "game/wine_prefix.h"
#include "game/wine_server.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

char foldAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    return true;
}

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Characters that no Windows file name holds.
bool isValidComponent(const std::string& component)
{
    for (const char c : component)
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"|?*", c))
            return false;
    return true;
}

// The entry of `folder` that `name` denotes: itself when it exists, else the first entry that
// differs only in ASCII case.
std::optional<fs::path> findEntry(const fs::path& folder, const std::string& name)
{
    std::error_code error;
    fs::path exact = folder / name;
    if (fs::exists(fs::symlink_status(exact, error)))
        return exact;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (equalsIgnoringCase(it->path().filename().string(), name))
            return it->path();
    }
    return std::nullopt;
}

bool isDriveAbsolute(const std::string& name)
{
    return name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':'
        && isSeparator(name[2]);
}

// A name that Windows searches along its path: no drive, no leading separator, not starting with
// "." or ".." (those are relative to the current folder).
bool isSearchable(const std::string& name)
{
    if (name.empty() || isSeparator(name[0]) || name.find(':') != std::string::npos)
        return false;
    if (name[0] == '.') {
        const size_t dots = name.size() > 1 && name[1] == '.' ? 2 : 1;
        if (name.size() == dots || isSeparator(name[dots]))
            return false;
    }
    return true;
}

enum class FileKind { None, Regular, Other };

FileKind kindInPrefix(const std::string& dosPath, const fs::path& prefix)
{
    const std::optional<fs::path> path = unixPathInPrefix(dosPath, prefix);
    if (!path)
        return FileKind::None;
    std::error_code error;
    const fs::file_status status = fs::status(*path, error);
    if (!fs::exists(status))
        return FileKind::None;
    return fs::is_regular_file(status) ? FileKind::Regular : FileKind::Other;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Only async-signal-safe calls from here on: we may be one thread of many.
[[noreturn]] void execDetached(const char* file, char* const* argv, char* const* envp, int devNull)
{
    if (::setsid() < 0)
        ::_exit(127);
    // Leave the new session at once: the started program is reparented to init (or the nearest
    // subreaper) and reaped there, and our intermediate child is reaped by the caller right away.
    const pid_t grandchild = ::fork();
    if (grandchild != 0)
        ::_exit(grandchild < 0 ? 127 : 0);

    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fd == devNull)
            ::fcntl(fd, F_SETFD, 0);
        else
            ::dup2(devNull, fd);
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (::close_range(3, ~0U, 0) != 0)
#endif
    {
        const long limit = ::sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd)
            ::close(fd);
    }
    // Ignored signals and the blocked mask survive exec; Wine needs its SIGCHLD among others.
    struct sigaction defaults{};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    ::execve(file, argv, envp);
    ::_exit(127);
}

} // namespace

std::optional<fs::path> unixPathInPrefix(const std::string& dosPath, const fs::path& prefix)
{
    if (!isDriveAbsolute(dosPath))
        return std::nullopt;
    std::vector<std::string> components;
    size_t start = 3;
    while (start <= dosPath.size()) {
        size_t end = start;
        while (end < dosPath.size() && !isSeparator(dosPath[end]))
            ++end;
        std::string component = dosPath.substr(start, end - start);
        if (component == "..") {
            if (!components.empty())
                components.pop_back();
        } else if (!component.empty() && component != ".") {
            components.push_back(std::move(component));
        }
        start = end + 1;
    }
    // Windows drops trailing dots and spaces of the last component.
    if (!components.empty()) {
        std::string& last = components.back();
        while (!last.empty() && (last.back() == '.' || last.back() == ' '))
            last.pop_back();
        if (last.empty())
            return std::nullopt;
    }

    const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(dosPath[0])));
    fs::path path = prefix / "dosdevices" / (std::string(1, drive) + ":");
    for (const std::string& component : components) {
        if (!isValidComponent(component))
            return std::nullopt;
        std::optional<fs::path> entry = findEntry(path, component);
        if (!entry)
            return std::nullopt;
        path = std::move(*entry);
    }
    return path;
}

std::optional<std::string> programInPrefix(const std::string& candidate, const fs::path& prefix)
{
    std::vector<std::string> tries;
    if (isDriveAbsolute(candidate)) {
        tries.push_back(candidate);
        if (!hasExtension(candidate))
            tries.push_back(candidate + ".exe");
    } else {
        if (!isSearchable(candidate))
            return std::nullopt;
        static const char* const folders[] = {"C:\\windows\\system32\\", "C:\\windows\\"};
        if (!hasExtension(candidate))
            for (const char* folder : folders)
                tries.push_back(folder + candidate + ".exe");
        for (const char* folder : folders)
            tries.push_back(folder + candidate);
    }
    // The first name that exists decides: a program when it is a regular file, nothing otherwise.
    for (const std::string& dosPath : tries) {
        switch (kindInPrefix(dosPath, prefix)) {
        case FileKind::Regular:
            return dosPath;
        case FileKind::Other:
            return std::nullopt;
        case FileKind::None:
            break;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> wineArguments(const std::string& commandLine, const fs::path& prefix)
{
    const std::optional<CommandLineParts> parts = findProgram(
        commandLine, [&prefix](const std::string& candidate) { return programInPrefix(candidate, prefix); });
    if (!parts)
        return std::nullopt;
    std::vector<std::string> argv{"wine", parts->program};
    for (std::string& argument : splitArguments(parts->arguments))
        argv.push_back(std::move(argument));
    return argv;
}

bool startDetached(const std::vector<std::string>& arguments, const fs::path& prefix)
{
    if (arguments.empty())
        return false;
    const std::optional<fs::path> file = findInPath(arguments[0]);
    if (!file)
        return false;
    std::vector<std::string> argvStrings = arguments;
    std::vector<std::string> envStrings = wineEnvironment(prefix);
    const std::vector<char*> argv = pointers(argvStrings);
    const std::vector<char*> envp = pointers(envStrings);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        return false;

    const pid_t child = ::fork();
    if (child == 0)
        execDetached(file->c_str(), argv.data(), envp.data(), devNull);
    ::close(devNull);
    if (child < 0)
        return false;
    // The intermediate child exits right after its own fork; reaping it takes no time and leaves
    // no zombie, and no SIGCHLD handler of ours is needed.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void startCommandLineInPrefix(const std::string& commandLine, const fs::path& prefix)
{
    try {
        if (const std::optional<std::vector<std::string>> argv = wineArguments(commandLine, prefix))
            startDetached(*argv, prefix);
    } catch (...) {
    }
}

void startCommandLine(const std::string& commandLine)
{
    try {
        startCommandLineInPrefix(commandLine, winePrefix());
    } catch (...) {
    }
}

} // namespace quorvane
