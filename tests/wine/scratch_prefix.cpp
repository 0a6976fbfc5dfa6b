/*
 * Runs Wine and its tools as child processes and builds from them the prefixes that the Wine tests
 * work in. Commands go through runProcess, which collects standard output and the exit code; only
 * the persistent server of startServer is spawned by hand. The ScratchPrefix constructor sets
 * WINEPREFIX in this process's own environment, so later children inherit it, and commands for a
 * PrefixCopy override it through env. A shared prefix is booted at its first use, and its server
 * is stopped before its folder is copied or deleted. The remaining functions install the probe,
 * wait for its report and search /proc for the processes of one prefix.
 */
#include "scratch_prefix.h"

#include "game/game_start.h"
#include "game/wine/run_game.h"
#include "game/registry_access.h"
#include "game/wine/registry/wine_prefix_registry.h"
#include "game/wine/running/wine_server.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Looks argv[0] up on PATH and runs it with this process's environment; standard error is not
// captured. A program that cannot be spawned gives exitCode -1 and no output instead of an
// exception; only a failing pipe throws.
ScratchPrefix::Result runProcess(const std::vector<std::string>& argv)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added: the write end first becomes standard output,
    // then both original descriptors are closed in the child.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);

    // The pointers borrow the strings of argv, which outlive the spawn, and the array has to end
    // with a null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    ScratchPrefix::Result result;
    if (rc != 0) {
        ::close(pipeFds[0]);
        return result;
    }
    std::array<char, 4096> buffer;
    ssize_t n;
    // read returns 0 only once every copy of the write end is closed, which is why the parent
    // closed its own first. A background process that inherited the pipe would keep this loop
    // waiting after the command itself had exited.
    while ((n = ::read(pipeFds[0], buffer.data(), buffer.size())) > 0)
        result.output.append(buffer.data(), static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1, the same as one that was never
    // spawned.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace

bool wineAvailable()
{
    // A missing wine gives -1 here and so counts as not installed.
    return runProcess({"wine", "--version"}).exitCode == 0;
}

std::string testWine(quorvane::WineArch arch)
{
    if (arch == quorvane::WineArch::Win64)
        return "wine";
    // The answer is kept for the whole process, even an empty one, so later calls throw without
    // running the script again.
    static const std::string program = [] {
        const ScratchPrefix::Result found = runProcess({QUORVANE_WINE32_SCRIPT, "--path"});
        std::string line = found.exitCode == 0 ? found.output : "";
        // Keeps the last line that is not blank at the end: "checking\n/opt/wine\n" becomes
        // "/opt/wine". When no newline is left, rfind gives npos, and npos + 1 wraps to 0, so the
        // whole text is taken.
        line.erase(line.find_last_not_of('\n') + 1);
        return line.substr(line.rfind('\n') + 1);
    }();
    if (program.empty())
        throw std::runtime_error("no Wine for 32-bit prefixes is set up: run " QUORVANE_WINE32_SCRIPT
                                 " (ctest runs it first as wine32.setup)");
    return program;
}

ScratchPrefix& ScratchPrefix::shared(quorvane::WineArch arch)
{
    // Static, so that the destructors stop the servers and delete the folders at a normal program
    // exit.
    static std::unique_ptr<ScratchPrefix> prefixes[2];
    static std::optional<std::string> failures[2];
    const int at = arch == quorvane::WineArch::Win64 ? 1 : 0;
    if (!prefixes[at]) {
        if (failures[at])
            throw std::runtime_error(*failures[at]);
        try {
            // The constructor is private, so std::make_unique could not call it.
            prefixes[at].reset(new ScratchPrefix(arch));
        } catch (const std::exception& error) {
            // A failed boot can cost minutes, so its message is kept and thrown again for each
            // later test.
            failures[at] = error.what();
            throw;
        }
    }
    return *prefixes[at];
}

namespace {

// How long one boot may take: under emulation a 32-bit prefix took 36 s to 5 minutes, as some of
// Wine's own processes crash there.
constexpr int kBootSeconds = 420;

} // namespace

// testWine runs in the initialiser list, so a missing Wine throws before any folder is made.
ScratchPrefix::ScratchPrefix(quorvane::WineArch arch)
    : arch_(arch)
    , wineProgram_(testWine(arch))
{
    // mkdtemp replaces the XXXXXX in place, so the string has to be writable.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-prefix-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch prefix folder");
    // These settings hold for the whole process, not for one child: everything spawned later
    // inherits them. Without DISPLAY, Wine has no X display to open windows on.
    path_ = pattern;
    ::setenv("WINEPREFIX", path_.c_str(), 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1); // no Mono or Gecko installer prompts
    ::unsetenv("DISPLAY");
    const auto start = std::chrono::steady_clock::now();
    // At most two boots: a first failure prints a message and tries again, a second one throws.
    for (int attempt = 1; !boot(); ++attempt) {
        stopServer();
        std::error_code ignored;
        // The destructor does not run for an object whose constructor throws, so the folder has to
        // be removed here.
        std::filesystem::remove_all(path_, ignored);
        if (attempt == 2)
            throw std::runtime_error(std::string("a ") + quorvane::archName(arch) + " prefix could not be booted with "
                                     + wineProgram_ + ": wineboot failed twice, or took over "
                                     + std::to_string(kBootSeconds) + " s");
        std::fprintf(stderr, "the boot of a %s prefix failed; once more\n", quorvane::archName(arch));
    }
    stopServer();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("booted a %s prefix with %s in %lld s\n", quorvane::archName(arch), wineProgram_.c_str(),
                static_cast<long long>(seconds));
}

bool ScratchPrefix::boot() const
{
    // Wine wants to create the prefix folder itself.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    // After kBootSeconds timeout sends TERM, and ten seconds later KILL, and exits with a code
    // other than 0, so a hung boot counts as failed. WINEARCH is set for this command alone, since
    // it matters when the prefix is created.
    const Result booted =
        runProcess({"timeout", "-k", "10", std::to_string(kBootSeconds), "env",
                    std::string("WINEARCH=") + quorvane::archName(arch_), wineProgram_, "wineboot", "--init"});
    // wineboot returns while services.exe is still starting the prefix's services. A process that
    // is being created when the server is killed has no Unix process the server could signal: it
    // lives on and later starts a server of its own. So the boot ends by itself, as users see it.
    runProcess({"timeout", "120", "wineserver", "-w"});
    // Read only after the wait above, because the server writes the registry files as it exits.
    // The newlines around the searched text make it match a whole line, and a missing file gives
    // an empty head and so a failed boot.
    std::ifstream systemReg(path_ / "system.reg");
    const std::string head((std::istreambuf_iterator<char>(systemReg)), std::istreambuf_iterator<char>());
    return booted.exitCode == 0
           && head.find(std::string("\n#arch=") + quorvane::archName(arch_) + "\n") != std::string::npos
           && std::filesystem::exists(path_ / "drive_c" / "windows" / "system32" / "kernel32.dll");
}

std::vector<std::filesystem::path> testHelperFolders()
{
#ifdef QUORVANE_WINE_HELPER_FOLDER
    return {QUORVANE_WINE_HELPER_FOLDER};
#else
    return {};
#endif
}

std::optional<GameStart> runsReadAndStart(quorvane::WineContext& wine)
{
    // Checked before the read, so an empty result tells the test that no server was up and nothing
    // was attempted.
    if (!wine.plan().serverRunning)
        return std::nullopt;
    quorvane::WinePrefixRegistry registry(wine);
    const quorvane::RunInPrefix run = quorvane::runGameInPrefix(registry, {});
    return GameStart{run.commandLine, run.failure};
}

quorvane::WineContext& ScratchPrefix::wine()
{
    // Made at the first call and kept as long as the prefix. What a test changes in it, such as
    // the helper's deadline, stays for the next test unless it is set back.
    if (!wine_) {
        wine_ = std::make_unique<quorvane::WineContext>(path_);
        wine_->helper.folders = testHelperFolders();
    }
    return *wine_;
}

ScratchPrefix::~ScratchPrefix()
{
    // The server saves the registry into the folder as it exits, so it has to be gone before the
    // folder is deleted.
    stopServer();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScratchPrefix::Result ScratchPrefix::run(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> argv{wineProgram_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(argv);
}

void ScratchPrefix::startServer(const std::string& tmpdir) const
{
    // Copied, because the setenv below may invalidate the pointer that getenv gave.
    const std::string ourTmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    if (!tmpdir.empty())
        ::setenv("TMPDIR", tmpdir.c_str(), 1);
    // The server goes into the background: its pipe would never close, so keep it off stdout.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* args[] = {const_cast<char*>("wineserver"), const_cast<char*>("-p"), nullptr};
    pid_t pid = 0;
    // With -p and no number the server stays without clients. The process spawned here hands over
    // to the daemon and exits, so this wait is short.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args, environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    // The daemon takes its lock again after the fork; a first client waits for it.
    runProcess({wineProgram_, "reg", "query", "HKCU\\Environment"});
    // Put back only now, since the first client needs the same TMPDIR to find the server.
    if (ourTmpdir.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", ourTmpdir.c_str(), 1);
}

std::string ScratchPrefix::query(const std::string& key, const std::string& name, bool view32) const
{
    std::vector<std::string> args{"reg", "query", key, "/v", name};
    if (view32)
        args.push_back("/reg:32");
    const Result result = run(args);
    // reg prints the value as four blanks, name, four blanks, type and data; the blanks keep a
    // longer name that contains this one from matching.
    const std::size_t at = result.exitCode == 0 ? result.output.find("    " + name + "    ") : std::string::npos;
    if (at == std::string::npos) {
        // Say why, so that a failing comparison is not left at "".
        std::fprintf(stderr, "reg query %s /v %s exited with %d, printing:\n%s\n", key.c_str(), name.c_str(),
                     result.exitCode, result.output.c_str());
        return "";
    }
    // Skips the name and both runs of four blanks: for "Path" that is 4 + 8 = 12 characters, which
    // leaves the type, the data and the rest of the output.
    std::string line = result.output.substr(at + name.size() + 8);
    return line.substr(0, line.find_first_of("\r\n"));
}

void ScratchPrefix::stopServer(const std::string& tmpdir) const
{
    const std::vector<std::string> env =
        tmpdir.empty() ? std::vector<std::string>{"env"} : std::vector<std::string>{"env", "TMPDIR=" + tmpdir};
    // After ten rounds it returns without throwing; the messages on standard error are then the
    // only sign.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // The order matters: -k asks the server to end and -w waits until it has, while -w alone
        // would wait for a server nobody had told to stop.
        for (const char* option : {"-k", "-w"}) {
            std::vector<std::string> argv = env;
            argv.insert(argv.end(), {"wineserver", option});
            runProcess(argv);
        }
        if (!quorvane::wineServerRunning(path_))
            return;
        std::fprintf(stderr, "a Wine server for %s came back after it was stopped\n", path_.c_str());
    }
}

PrefixCopy::PrefixCopy()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-prefix-copy-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a folder for a prefix copy");
    folder_ = pattern;
    // This subfolder must not exist yet: cp would otherwise put the prefix inside it, one level
    // below path_.
    path_ = folder_ / "prefix";
    // A running server holds registry changes in memory, so it has to save them and exit before
    // the files are copied.
    ScratchPrefix::shared().stopServer();
    // -a keeps symbolic links as links, among them the drive links in dosdevices.
    if (runProcess({"cp", "-a", ScratchPrefix::shared().path().string(), path_.string()}).exitCode != 0)
        throw std::runtime_error("cannot copy the scratch prefix");
}

PrefixCopy::~PrefixCopy()
{
    stopServer();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

ScratchPrefix::Result PrefixCopy::run(const std::vector<std::string>& arguments, int timeoutSeconds) const
{
    // env replaces the inherited WINEPREFIX for this command only. Plain wine is enough, as the
    // copy comes from the 64-bit prefix.
    std::vector<std::string> argv{"env", "WINEPREFIX=" + path_.string(), "timeout", std::to_string(timeoutSeconds),
                                  "wine"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(argv);
}

void PrefixCopy::startBareServer() const
{
    runProcess({"env", "WINEPREFIX=" + path_.string(), "wineserver", "-p"});
    // Looks every 50 ms, up to 100 times, so for about 5 s, and returns in the same way when no
    // server has appeared.
    for (int tries = 0; tries < 100 && !quorvane::wineServerRunning(path_); ++tries)
        ::usleep(50000);
}

void PrefixCopy::stopServer() const
{
    for (const char* option : {"-k", "-w"})
        runProcess({"env", "WINEPREFIX=" + path_.string(), "timeout", "60", "wineserver", option});
}

std::filesystem::path installProbe(const std::filesystem::path& prefix)
{
    const std::filesystem::path folder = prefix / "drive_c" / "Program Files" / "Quorvane Probe";
    std::filesystem::create_directories(folder);
    // Tests share a prefix, so an earlier probe may be there already. An old probe-out.txt is left
    // in place; a test has to remove it before it starts the probe.
    std::filesystem::copy_file(QUORVANE_CMDLINE_PROBE, folder / "probe.exe",
                               std::filesystem::copy_options::overwrite_existing);
    return folder;
}

std::optional<std::vector<std::string>> waitForLines(const std::filesystem::path& file, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Existence is taken to mean complete, which holds for the probe because it renames its
        // finished report into place. A file written in place could be read half done.
        if (std::filesystem::exists(file)) {
            std::ifstream in(file, std::ios::binary);
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            return lines;
        }
        ::usleep(50000);
    }
    return std::nullopt;
}

std::string readProcFile(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    std::array<char, 4096> buffer;
    ssize_t n;
    // Reads to the end, as files in /proc do not tell their size beforehand; an interrupted read
    // is repeated.
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buffer.data(), static_cast<std::size_t>(n));
    ::close(fd);
    // After a read error the part already read is dropped, so callers do not see a truncated text.
    return n < 0 ? std::string() : text;
}

std::vector<pid_t> prefixProcesses(const std::filesystem::path& prefix, std::string_view program)
{
    std::vector<pid_t> found;
    std::error_code error;
    // The error_code forms keep the scan from throwing; an error ends it with the processes found
    // so far.
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string environment = readProcFile(it->path() / "environ");
        // Variables in environ are separated by null bytes. As lines, with a newline put in front,
        // WINEPREFIX can be matched whole: /tmp/p does not match /tmp/p2.
        std::replace(environment.begin(), environment.end(), '\0', '\n');
        if (readProcFile(it->path() / "cmdline").find(program) != std::string::npos
            && ("\n" + environment).find("\nWINEPREFIX=" + prefix.string() + "\n") != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

std::vector<pid_t> probeProcesses(const std::filesystem::path& prefix)
{
    return prefixProcesses(prefix, "probe.exe");
}
