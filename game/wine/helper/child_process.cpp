#include "game/wine/helper/child_process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace quorvane {

namespace {

using Clock = std::chrono::steady_clock;

// Enough of a child's standard error to hold its last lines.
constexpr std::size_t kErrorTail = 16 * 1024;

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() { close(); }
    int get() const { return fd_; }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor read, write;
};

bool makePipe(Pipe& pipe)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pipe.read = Descriptor(fds[0]);
    pipe.write = Descriptor(fds[1]);
    return true;
}

std::vector<char*> pointers(const std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (const std::string& s : strings)
        result.push_back(const_cast<char*>(s.c_str()));
    result.push_back(nullptr);
    return result;
}

// The start itself: posix_spawn in a new session, the three streams, nothing else open, every
// signal at its default. Returns errno of a failed start, 0 on success.
int spawn(const ChildCommand& command, int input, int output, int error, pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    if (error != STDERR_FILENO)
        posix_spawn_file_actions_adddup2(&actions, error, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const std::vector<char*> argv = pointers(command.argv);
    const std::vector<char*> envp = pointers(command.env);
    const int result = posix_spawn(&pid, command.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

void keepLastLine(std::string& tail, std::string& lastLine)
{
    std::size_t end = tail.size();
    while (end > 0) {
        const std::size_t start = tail.find_last_of('\n', end - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        std::string line = tail.substr(from, end - from);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) {
            lastLine = line.substr(line.find_first_not_of(" \t"));
            return;
        }
        if (start == std::string::npos)
            return;
        end = start;
    }
}

int millisecondsUntil(Clock::time_point deadline, int most)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, most));
}

// Writes to a pipe whose reader may be gone without our process getting SIGPIPE for it.
ssize_t writeWithoutSignal(int fd, std::string_view bytes)
{
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EPIPE) {
        const timespec none{};
        while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

} // namespace

ChildExchange exchangeWithChild(const ChildCommand& command, std::string_view input, const AnswerComplete& answered,
                                Clock::time_point deadline, bool errorToOurs)
{
    ChildExchange result;
    Pipe in, out, err;
    if (!makePipe(in) || !makePipe(out) || (!errorToOurs && !makePipe(err))) {
        result.startError = errno;
        return result;
    }
    pid_t pid = 0;
    result.startError = spawn(command, in.read.get(), out.write.get(), errorToOurs ? STDERR_FILENO : err.write.get(), pid);
    if (result.startError != 0)
        return result;
    in.read.close();
    out.write.close();
    err.write.close();
    ::fcntl(in.write.get(), F_SETFL, O_NONBLOCK);

    std::string errorTail;
    bool exited = false;
    bool complete = false;
    std::array<char, 65536> buffer;
    while (true) {
        if (!exited) {
            const pid_t waited = ::waitpid(pid, &result.waitStatus, WNOHANG);
            exited = waited == pid || (waited < 0 && errno == ECHILD);
        }
        if (complete && exited) {
            result.end = ChildExchange::End::Answered;
            break;
        }
        if (Clock::now() >= deadline) {
            // Without an answer, everything the child started is stuck with it.
            ::kill(complete ? pid : -pid, SIGKILL);
            if (!exited)
                while (::waitpid(pid, &result.waitStatus, 0) < 0 && errno == EINTR) {
                }
            result.end = complete ? ChildExchange::End::Answered : ChildExchange::End::TimedOut;
            break;
        }
        std::array<pollfd, 3> watched{};
        nfds_t count = 0;
        const int outputAt = out.read.get() >= 0 && !complete ? static_cast<int>(count++) : -1;
        if (outputAt >= 0)
            watched[outputAt] = {out.read.get(), POLLIN, 0};
        const int errorAt = err.read.get() >= 0 ? static_cast<int>(count++) : -1;
        if (errorAt >= 0)
            watched[errorAt] = {err.read.get(), POLLIN, 0};
        const int inputAt = in.write.get() >= 0 ? static_cast<int>(count++) : -1;
        if (inputAt >= 0)
            watched[inputAt] = {in.write.get(), POLLOUT, 0};
        // Once it has ended, only what is already in the pipes is read: a daemon it started may
        // hold them open for good. Until then, look for its end now and then.
        const int ready = ::poll(watched.data(), count, exited ? 0 : millisecondsUntil(deadline, 10));
        if (ready < 0 && errno != EINTR) {
            deadline = Clock::now();
            continue;
        }
        bool drained = ready == 0;
        if (outputAt >= 0 && watched[outputAt].revents) {
            const ssize_t n = ::read(out.read.get(), buffer.data(), buffer.size());
            if (n > 0) {
                result.output.append(buffer.data(), static_cast<std::size_t>(n));
                complete = answered(result.output);
            } else if (n == 0 || errno != EINTR) {
                out.read.close();
            }
        }
        if (errorAt >= 0 && watched[errorAt].revents) {
            const ssize_t n = ::read(err.read.get(), buffer.data(), buffer.size());
            if (n > 0) {
                errorTail.append(buffer.data(), static_cast<std::size_t>(n));
                if (errorTail.size() > 2 * kErrorTail)
                    errorTail.erase(0, errorTail.size() - kErrorTail);
            } else if (n == 0 || errno != EINTR) {
                err.read.close();
            }
        }
        if (inputAt >= 0 && watched[inputAt].revents) {
            const ssize_t n = (watched[inputAt].revents & POLLOUT) ? writeWithoutSignal(in.write.get(), input) : -1;
            if (n > 0)
                input.remove_prefix(static_cast<std::size_t>(n));
            if ((n < 0 && errno != EINTR && errno != EAGAIN) || input.empty())
                in.write.close();
        }
        if (exited && (drained || (out.read.get() < 0 && err.read.get() < 0))) {
            result.end = complete ? ChildExchange::End::Answered : ChildExchange::End::Exited;
            break;
        }
    }
    keepLastLine(errorTail, result.lastErrorLine);
    return result;
}

} // namespace quorvane
