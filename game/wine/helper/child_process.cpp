/*
 * Runs a child process over pipes and collects its answer under a deadline. The constructor makes
 * the pipes and spawns the child, exchange polls the open streams in one loop so that a full pipe
 * on one of them does not stall the others, and finish or kill ends the child. A descriptor of -1
 * means that stream is closed. ended_ records that the child has been reaped, after which pid_
 * must not be signalled. One Child can serve several exchanges while lastInput is false;
 * exchangeWithChild makes a single one.
 */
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

// Close-on-exec is set as the pipe is made, so a program started meanwhile by another thread does
// not inherit the ends and hold them open.
bool makePipe(int fds[2])
{
    return ::pipe2(fds, O_CLOEXEC) == 0;
}

// The -1 makes a second close harmless; otherwise it could hit an unrelated descriptor that had
// got the same number.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The pointers lead into strings, which must stay alive and unchanged while the result is used.
// The null at the end marks the end of the array for posix_spawn.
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
    // Our own standard error is already descriptor 2, and the child simply inherits it.
    if (error != STDERR_FILENO)
        posix_spawn_file_actions_adddup2(&actions, error, STDERR_FILENO);
    // File actions run in the order they were added, so this must follow the dup2 calls: earlier,
    // it would close the pipe ends they copy.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The new session also makes the child's pid its process group id, which Child::kill needs to
    // signal the group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const std::vector<char*> argv = pointers(command.argv);
    const std::vector<char*> envp = pointers(command.env);
    const int result = posix_spawn(&pid, command.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

// Walks back from the end, a line at a time, to the first that is not blank, and trims it. For
// "a\n b \r\n\n" the two empty pieces after the last line breaks are passed over, then " b \r"
// gives "b". When every line is blank, lastLine is left as it was.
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

// A deadline that has passed gives 0, never a negative number, which poll would take as waiting
// without limit. The cap `most` makes the callers look at the child again regularly.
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
    // While blocked, a SIGPIPE raised by the write stays pending for this thread instead of ending
    // the process.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EPIPE) {
        // The zero timeout takes a pending signal without waiting for one. It has to be taken
        // before the old mask returns, or it would be delivered then.
        const timespec none{};
        while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

} // namespace

Child::Child(const ChildCommand& command, bool errorToOurs)
{
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (!makePipe(in) || !makePipe(out) || (!errorToOurs && !makePipe(err))) {
        startError_ = errno;
    } else {
        pid_t pid = 0;
        startError_ = spawn(command, in[0], out[1], errorToOurs ? STDERR_FILENO : err[1], pid);
        if (startError_ == 0) {
            pid_ = pid;
            // Each swap takes our end and leaves -1 in the array, so the loop below closes only
            // the child's ends. Those must go: with our own copy of the write end open, out_ would
            // never report end of file.
            std::swap(in_, in[1]);
            std::swap(out_, out[0]);
            std::swap(err_, err[0]);
            ::fcntl(in_, F_SETFL, O_NONBLOCK);
        }
    }
    for (int* fds : {in, out, err}) {
        closeFd(fds[0]);
        closeFd(fds[1]);
    }
}

Child::Child(Child&& other) noexcept
{
    *this = std::move(other);
}

// Swapping hands our former child and its pipes to other, whose destructor closes those pipes. A
// new member has to be added here, or a move would leave it behind.
Child& Child::operator=(Child&& other) noexcept
{
    std::swap(pid_, other.pid_);
    std::swap(startError_, other.startError_);
    std::swap(in_, other.in_);
    std::swap(out_, other.out_);
    std::swap(err_, other.err_);
    std::swap(ended_, other.ended_);
    std::swap(waitStatus_, other.waitStatus_);
    std::swap(errorTail_, other.errorTail_);
    return *this;
}

// Closes only our pipe ends; the process is neither signalled nor waited for.
Child::~Child()
{
    close();
}

void Child::close()
{
    closeFd(in_);
    closeFd(out_);
    closeFd(err_);
}

// Returns true when there is nothing left to wait for, which includes a child that never started.
// With wait false it only looks and returns at once.
bool Child::reap(bool wait)
{
    if (ended_ || pid_ <= 0)
        return true;
    pid_t waited = 0;
    while ((waited = ::waitpid(pid_, &waitStatus_, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    // ECHILD: reaped elsewhere (SIGCHLD ignored), so it has ended.
    ended_ = waited == pid_ || (waited < 0 && errno == ECHILD);
    return ended_;
}

bool Child::ended()
{
    return reap(false);
}

void Child::kill()
{
    // Once reaped, the pid may belong to another process, so ended_ guards the signal. The
    // negative pid reaches the child's whole process group.
    if (pid_ > 0 && !ended_) {
        ::kill(-pid_, SIGKILL);
        reap(true);
    }
    close();
}

void Child::closeInput()
{
    closeFd(in_);
}

void Child::finish(Deadline deadline)
{
    // End of input lets a child that reads until then finish by itself.
    closeFd(in_);
    while (!reap(false)) {
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            reap(true);
            break;
        }
        std::array<pollfd, 1> watched{{{err_, POLLIN, 0}}};
        // Standard error is read on so that the child does not block on a full pipe while ending.
        // With err_ closed nothing is watched, and the poll is just a sleep of at most 5 ms before
        // the next look.
        if (::poll(watched.data(), err_ >= 0 ? 1 : 0, millisecondsUntil(deadline, 5)) > 0) {
            std::array<char, 4096> buffer;
            const ssize_t n = ::read(err_, buffer.data(), buffer.size());
            if (n > 0)
                errorTail_.append(buffer.data(), static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                closeFd(err_);
        }
    }
    close();
}

ChildExchange Child::exchange(std::string_view input, const AnswerComplete& answered, Deadline deadline, bool lastInput)
{
    ChildExchange result;
    result.startError = startError_;
    if (!started())
        return result;
    // What it said before belongs to earlier exchanges, unless it has ended since.
    if (!ended())
        errorTail_.clear();
    bool complete = false;
    bool drained = false;
    std::array<char, 65536> buffer;
    while (true) {
        const bool exited = reap(false);
        // Checked before the exit and the deadline, so a complete answer counts even if the child
        // has ended or time has run out since.
        if (complete) {
            result.end = ChildExchange::End::Answered;
            break;
        }
        // An exit alone is not enough, since the pipes may still hold output. drained means that a
        // poll made after the exit found nothing more to read.
        if (exited && (drained || (out_ < 0 && err_ < 0))) {
            result.end = ChildExchange::End::Exited;
            break;
        }
        if (Clock::now() >= deadline) {
            // Without an answer, everything the child started is stuck with it.
            kill();
            result.end = ChildExchange::End::TimedOut;
            break;
        }
        std::array<pollfd, 3> watched{};
        nfds_t count = 0;
        const int outputAt = out_ >= 0 ? static_cast<int>(count++) : -1;
        if (outputAt >= 0)
            watched[outputAt] = {out_, POLLIN, 0};
        const int errorAt = err_ >= 0 ? static_cast<int>(count++) : -1;
        if (errorAt >= 0)
            watched[errorAt] = {err_, POLLIN, 0};
        // Watched only when there are bytes to send or the input is to be closed. A pipe with room
        // is writable at once, so watching it idly would make the loop spin.
        const int inputAt = in_ >= 0 && (!input.empty() || lastInput) ? static_cast<int>(count++) : -1;
        if (inputAt >= 0)
            watched[inputAt] = {in_, POLLOUT, 0};
        // Once it has ended, only what is already in the pipes is read: a daemon it started may
        // hold them open for good. Until then, look for its end now and then.
        const int ready = ::poll(watched.data(), count, exited ? 0 : millisecondsUntil(deadline, 10));
        if (ready < 0 && errno != EINTR) {
            // Any failure of poll but an interruption is treated as a passed deadline, so the next
            // pass can end the exchange instead of repeating the error.
            deadline = Clock::now();
            continue;
        }
        drained = exited && ready == 0;
        // Any event leads to a read, a hang-up included: it then returns 0 and the stream is
        // closed. Left open, it would make each later poll return at once.
        if (outputAt >= 0 && watched[outputAt].revents) {
            const ssize_t n = ::read(out_, buffer.data(), buffer.size());
            if (n > 0) {
                result.output.append(buffer.data(), static_cast<std::size_t>(n));
                // The test gets all output so far, since an answer may arrive split over several
                // reads.
                complete = answered(result.output);
            } else if (n == 0 || errno != EINTR) {
                closeFd(out_);
            }
        }
        if (errorAt >= 0 && watched[errorAt].revents) {
            const ssize_t n = ::read(err_, buffer.data(), buffer.size());
            if (n > 0) {
                errorTail_.append(buffer.data(), static_cast<std::size_t>(n));
                // Cutting only beyond twice the limit avoids moving the text at every read: at
                // 33000 bytes, over 32768, the last 16384 are kept.
                if (errorTail_.size() > 2 * kErrorTail)
                    errorTail_.erase(0, errorTail_.size() - kErrorTail);
            } else if (n == 0 || errno != EINTR) {
                closeFd(err_);
            }
        }
        if (inputAt >= 0 && watched[inputAt].revents) {
            const ssize_t n = (watched[inputAt].revents & POLLOUT) ? writeWithoutSignal(in_, input) : -1;
            // in_ is non-blocking, so a write may take only a part. If 65536 of 100000 bytes fit,
            // the other 34464 stay in input for a later pass.
            if (n > 0)
                input.remove_prefix(static_cast<std::size_t>(n));
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                closeFd(in_);
            else if (input.empty() && lastInput)
                closeFd(in_);
        }
    }
    keepLastLine(errorTail_, result.lastErrorLine);
    result.waitStatus = waitStatus_;
    return result;
}

ChildExchange exchangeWithChild(const ChildCommand& command, std::string_view input, const AnswerComplete& answered,
                                Deadline deadline, bool errorToOurs)
{
    Child child(command, errorToOurs);
    ChildExchange result = child.exchange(input, answered, deadline, true);
    // In the other cases the child was never started, has been reaped, or was killed at the
    // deadline. finish gets the same deadline, so ending the child adds no time of its own.
    if (result.end == ChildExchange::End::Answered)
        child.finish(deadline);
    return result;
}

} // namespace quorvane
