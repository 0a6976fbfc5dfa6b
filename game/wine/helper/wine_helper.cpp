#include "game/wine/helper/wine_helper.h"

#include "core/text/utf16.h"
#include "game/wine/helper/helper_protocol.h"

#include "game/wine/wine_prefix.h"
#include "game/wine/regfile/wine_registry_file.h"
#include "game/wine/wine_server.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHelperName = "quorvane-wine-helper.exe";

enum Operation : std::uint32_t {
    OpenKey = QWH_OPEN_KEY,
    ReadValue = QWH_READ_VALUE,
    WriteValue = QWH_WRITE_VALUE,
    Run = QWH_RUN,
    CodePage = QWH_CODE_PAGE,
};

std::optional<fs::path>& chosenHelper()
{
    static std::optional<fs::path> helper;
    return helper;
}

bool isFile(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

void putNumber(std::string& out, std::uint32_t number)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((number >> shift) & 0xff));
}

void putBlock(std::string& out, std::string_view bytes)
{
    putNumber(out, static_cast<std::uint32_t>(bytes.size()));
    out.append(bytes);
}

std::string request(Operation operation)
{
    std::string out = QWH_REQUEST_MAGIC;
    putNumber(out, operation);
    return out;
}

std::string keyRequest(Operation operation, const WineRegistryKey& key)
{
    std::string out = request(operation);
    putNumber(out, key.root == RootKey::CurrentUser ? 0 : 1);
    putBlock(out, utf8ToUtf16le(key.path));
    return out;
}

std::uint32_t numberAt(std::string_view bytes, std::size_t at)
{
    std::uint32_t number = 0;
    for (int i = 3; i >= 0; --i)
        number = (number << 8) | static_cast<unsigned char>(bytes[at + i]);
    return number;
}

// The length of the complete reply that `received` begins, once its header says so.
std::optional<std::size_t> replyLength(Operation operation, std::string_view received)
{
    switch (operation) {
    case ReadValue:
        if (received.size() < QWH_READ_DATA)
            return std::nullopt;
        return QWH_READ_DATA + static_cast<std::size_t>(numberAt(received, QWH_READ_SIZE));
    case WriteValue:
        return QWH_TWO_NUMBER_REPLY;
    default:
        return QWH_ONE_NUMBER_REPLY;
    }
}

std::optional<HelperReply> parseReply(Operation operation, std::string_view bytes)
{
    const std::optional<std::size_t> length = replyLength(operation, bytes);
    if (!bytes.starts_with(QWH_REPLY_MAGIC) || !length || bytes.size() != *length)
        return std::nullopt;
    HelperReply reply;
    switch (operation) {
    case ReadValue:
        reply.opened = numberAt(bytes, QWH_REPLY_FIRST);
        reply.status = numberAt(bytes, QWH_REPLY_SECOND);
        reply.value = toRegistryValue({numberAt(bytes, QWH_READ_TYPE), std::string(bytes.substr(QWH_READ_DATA))});
        break;
    case WriteValue:
        reply.opened = numberAt(bytes, QWH_REPLY_FIRST);
        reply.status = numberAt(bytes, QWH_REPLY_SECOND);
        break;
    case OpenKey:
        reply.opened = numberAt(bytes, QWH_REPLY_FIRST);
        break;
    default:
        reply.status = numberAt(bytes, QWH_REPLY_FIRST);
        break;
    }
    return reply;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

struct Launch {
    std::string wine;                 // the Wine program, found in PATH
    std::vector<std::string> argv;    // wine <helper>
    std::vector<std::string> env;
};

std::optional<Launch> launch(const fs::path& prefix)
{
    const std::optional<fs::path> helper = wineHelperProgram();
    const std::optional<fs::path> wine = findInPath(wineProgram());
    if (!helper || !wine)
        return std::nullopt;
    return Launch{wine->string(), {wineProgram(), helper->string()}, wineEnvironment(prefix)};
}

// Writes all of `bytes`; false on a closed pipe, without the SIGPIPE that would end our process.
bool writeAll(int fd, std::string_view bytes)
{
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    bool ok = true;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (!ok) {
        const timespec none{};
        while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

// Reads until the reply is complete or the helper has exited and nothing more comes. A Wine server
// that the helper started keeps the pipe open, so its end of file cannot be awaited.
std::string readReply(int fd, pid_t pid, Operation operation, int& status, bool& exited)
{
    std::string received;
    char buffer[65536];
    while (true) {
        const std::optional<std::size_t> length = replyLength(operation, received);
        if (length && received.size() >= *length)
            return received;
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, exited ? 0 : 100);
        if (ready > 0) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                received.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || errno != EINTR)
                return received;
        } else if (ready == 0) {
            if (exited)
                return received;
            exited = ::waitpid(pid, &status, WNOHANG) == pid;
        } else if (errno != EINTR) {
            return received;
        }
    }
}

std::optional<HelperReply> exchange(const fs::path& prefix, Operation operation, const std::string& bytes)
{
    std::optional<Launch> how = launch(prefix);
    if (!how)
        return std::nullopt;
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return std::nullopt;
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::vector<char*> argv = pointers(how->argv);
    const std::vector<char*> envp = pointers(how->env);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, how->wine.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    std::string received;
    int status = 0;
    bool exited = false;
    if (spawned == 0) {
        writeAll(input[1], bytes);
        ::close(input[1]);
        received = readReply(output[0], pid, operation, status, exited);
        while (!exited && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    } else {
        ::close(input[1]);
    }
    ::close(output[0]);
    return parseReply(operation, received);
}

// Only async-signal-safe calls from here on: we may be one thread of many.
[[noreturn]] void execDetached(const char* file, char* const* argv, char* const* envp, int input, int devNull)
{
    if (::setsid() < 0)
        ::_exit(127);
    // Leave the new session at once: the helper is reparented to init (or the nearest subreaper)
    // and reaped there, and our intermediate child is reaped by the caller right away.
    const pid_t grandchild = ::fork();
    if (grandchild != 0)
        ::_exit(grandchild < 0 ? 127 : 0);
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(devNull, STDOUT_FILENO) < 0 || ::dup2(devNull, STDERR_FILENO) < 0)
        ::_exit(127);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (::close_range(3, ~0U, 0) != 0)
#endif
    {
        const long limit = ::sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd)
            ::close(fd);
    }
    // Ignored signals and the blocked mask survive exec; Wine needs its SIGCHLD among others.
    struct sigaction defaults {};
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

std::optional<fs::path> wineHelperProgram()
{
    if (chosenHelper())
        return isFile(*chosenHelper()) ? chosenHelper() : std::nullopt;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    for (const fs::path& candidate : {self.parent_path() / kHelperName,
                                      self.parent_path().parent_path() / "libexec" / "quorvane" / kHelperName})
        if (isFile(candidate))
            return candidate;
    return std::nullopt;
}

void setWineHelperProgram(fs::path program)
{
    chosenHelper() = std::move(program);
}

std::string openKeyRequest(const WineRegistryKey& key)
{
    return keyRequest(OpenKey, key);
}

std::string readValueRequest(const WineRegistryKey& key, const std::string& name)
{
    std::string out = keyRequest(ReadValue, key);
    putBlock(out, utf8ToUtf16le(name));
    return out;
}

std::string writeValueRequest(const WineRegistryKey& key, const std::string& name, const RegistryValue& value)
{
    std::string out = keyRequest(WriteValue, key);
    putBlock(out, utf8ToUtf16le(name));
    const WineValueData data = toWineValueData(value);
    putNumber(out, data.type);
    putBlock(out, data.bytes);
    return out;
}

std::string runRequest(const std::string& commandLine)
{
    std::string out = request(Run);
    putBlock(out, utf8ToUtf16le(commandLine));
    return out;
}

std::string codePageRequest()
{
    return request(CodePage);
}

std::optional<HelperReply> helperOpenKey(const fs::path& prefix, const WineRegistryKey& key)
{
    return exchange(prefix, OpenKey, openKeyRequest(key));
}

std::optional<HelperReply> helperReadValue(const fs::path& prefix, const WineRegistryKey& key, const std::string& name)
{
    return exchange(prefix, ReadValue, readValueRequest(key, name));
}

std::optional<HelperReply> helperWriteValue(const fs::path& prefix, const WineRegistryKey& key,
                                            const std::string& name, const RegistryValue& value)
{
    return exchange(prefix, WriteValue, writeValueRequest(key, name, value));
}

std::optional<std::uint32_t> helperCodePage(const fs::path& prefix)
{
    const std::optional<HelperReply> reply = exchange(prefix, CodePage, codePageRequest());
    return reply ? std::optional<std::uint32_t>(reply->status) : std::nullopt;
}

bool helperRunDetached(const fs::path& prefix, const std::string& commandLine)
{
    std::optional<Launch> how = launch(prefix);
    if (!how)
        return false;
    const std::string bytes = runRequest(commandLine);
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return false;
    // The request waits in the pipe for the helper; one that does not fit starts nothing (no
    // command line that long reaches a program on Windows either).
    ::fcntl(input[1], F_SETFL, O_NONBLOCK);
    const bool queued = ::write(input[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(input[1]);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (!queued || devNull < 0) {
        ::close(input[0]);
        if (devNull >= 0)
            ::close(devNull);
        return false;
    }
    const std::vector<char*> argv = pointers(how->argv);
    const std::vector<char*> envp = pointers(how->env);
    const pid_t child = ::fork();
    if (child == 0)
        execDetached(how->wine.c_str(), argv.data(), envp.data(), input[0], devNull);
    ::close(input[0]);
    ::close(devNull);
    if (child < 0)
        return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace quorvane
