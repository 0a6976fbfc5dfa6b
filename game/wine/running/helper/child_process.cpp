/*
 * Starts a child process with pipes on its three standard streams and exchanges input and output
 * with it up to a deadline. The constructor forks and executes the program; exchange then runs one
 * poll loop that feeds input, collects output until the caller's test accepts it, and keeps the
 * end of standard error for a failure's reason. A Child can serve several exchanges while its
 * input stays open. Its end is collected through reap, which records it so that the process id is
 * not used again afterwards.
 */
#include "game/wine/running/helper/child_process.h"

#include "game/wine/running/helper/error_relay.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace quorvane {

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting exchange asks its WaitCheck.
constexpr std::chrono::milliseconds kCheckEvery{50};

// Enough of a child's standard error to hold its last lines.
constexpr std::size_t kErrorTail = std::size_t{16} * 1024;

// Both ends of a pipe, closed when it goes out of scope.
struct Pipe {
    Descriptor read, write;
    bool open()
    {
        int fds[2];
        // Close-on-exec is set as the pipe is made, so that a program started by another thread at
        // that moment does not inherit an end and hold the pipe open.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read = Descriptor(fds[0]);
        write = Descriptor(fds[1]);
        return true;
    }
};

// The pointers lead into `strings`, which must stay alive and unchanged while they are used.
// execve needs the null at the end.
std::vector<char*> pointers(const std::vector<std::string>& strings)
{
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (const std::string& s : strings)
        result.push_back(const_cast<char*>(s.c_str()));
    result.push_back(nullptr);
    return result;
}

// Puts `fd` at `target` for the program to come; one already there keeps its place.
bool moveTo(int fd, int target)
{
    // dup2 clears close-on-exec on its copy, but does nothing when both numbers are equal, so the
    // flag is then cleared by hand.
    return fd == target ? ::fcntl(target, F_SETFD, 0) == 0 : ::dup2(fd, target) == target;
}

// The start itself: a new session, the three streams, nothing else open, every signal at its
// default, and the child killed when we end: a helper waiting on a stopped Wine server would
// outlive a Quorvane killed with SIGKILL, its input closing unseen. Returns errno of a failed
// start, 0 on success.
int spawn(const ChildCommand& command, int input, int output, int error, pid_t& pid)
{
    // Built before the fork, since allocating memory in the child could wait for a lock that
    // another thread held.
    const std::vector<char*> argv = pointers(command.argv);
    const std::vector<char*> envp = pointers(command.env);
    Pipe report; // the child's errno when exec fails; closed by a successful exec
    if (!report.open())
        return errno;
    // Taken before the fork, for the child to compare with its own parent.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on: we may be one thread of many.
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have ended before prctl took effect, and then no death signal would come;
        // a changed parent id shows it.
        if (::getppid() != parent)
            ::_exit(127);
        if (!moveTo(input, STDIN_FILENO) || !moveTo(output, STDOUT_FILENO) || !moveTo(error, STDERR_FILENO))
            ::_exit(127);
        // Marks the descriptors instead of closing them: the report pipe has to stay open until
        // exec, to carry the error if exec fails.
        if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            // For kernels without this call or flag. A limit of 1024 marks 3 to 1023; an unknown
            // or larger limit stops at 65535.
            const long limit = ::sysconf(_SC_OPEN_MAX);
            for (int fd = 3; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        // An ignored signal would stay ignored through exec. The calls for SIGKILL and SIGSTOP
        // fail, which does no harm as these cannot be changed anyway.
        for (int signal = 1; signal < NSIG; ++signal)
            ::sigaction(signal, &defaults, nullptr);
        // The signal mask also survives exec, so signals blocked in the forking thread would stay
        // blocked in the program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(command.program.c_str(), argv.data(), envp.data());
        const int failure = errno;
        (void)!::write(report.write.get(), &failure, sizeof failure);
        ::_exit(127);
    }
    const int forkError = child < 0 ? errno : 0;
    // Without closing our copy, the read below would never see the end of the pipe after a
    // successful exec.
    report.write.reset();
    int failure = forkError;
    if (child > 0) {
        ssize_t got = 0;
        while ((got = ::read(report.read.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
        }
        // A whole int is the errno of a failed exec, and the child is collected here because no
        // Child will own it. An empty pipe means exec closed it.
        if (got == static_cast<ssize_t>(sizeof failure)) {
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        } else {
            failure = 0;
            pid = child;
        }
    }
    return failure;
}

// Debian's `wine` prints this hint before Wine starts, unless WINEDEBUG turns it off: never the
// reason for what came after.
bool isWine32Hint(std::string_view line)
{
    for (const std::string_view hint :
         {"it looks like wine32 is missing", "multiarch needs to be enabled first", "execute \"dpkg --add-architecture",
          "apt-get install wine32:i386", "as root, please execute \"apt-get install wine32"})
        if (line.starts_with(hint))
            return true;
    return false;
}

// Walks back from the end to the last line that has text and is no hint; lastLine is left alone if
// there is none. For "err: a\n\n" the two empty pieces after the newlines are passed over and
// "err: a" is kept.
void keepLastLine(std::string& tail, std::string& lastLine)
{
    std::size_t end = tail.size();
    while (end > 0) {
        const std::size_t start = tail.find_last_of('\n', end - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        std::string line = tail.substr(from, end - from);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (const std::size_t text = line.find_first_not_of(" \t");
            text != std::string::npos && !isWine32Hint(std::string_view(line).substr(text))) {
            lastLine = line.substr(text);
            return;
        }
        if (start == std::string::npos)
            return;
        end = start;
    }
}

// With 2 s left and most 10 this gives 10, with 3 ms left 3, and 0 once the deadline has passed,
// so poll then returns at once.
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
    // SIGPIPE from a write goes to the writing thread, so blocking it in this thread is enough and
    // other threads keep their handling.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EPIPE) {
        const timespec none{};
        // Takes the pending signal away with a zero wait; otherwise it would strike as soon as the
        // old mask is back.
        while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

// Passes on what the rest of the pipe brings until every writer has closed it. Without a thread to
// spare, the rest is dropped.
void passOnForGood(Descriptor error) noexcept
{
    try {
        // The thread owns the descriptor and closes it when it ends. It is detached, as a daemon
        // left behind by the child may keep the pipe open for long.
        std::thread([error = std::move(error)] {
            std::array<char, 4096> buffer;
            ssize_t n = 0;
            while ((n = ::read(error.get(), buffer.data(), buffer.size())) > 0 || (n < 0 && errno == EINTR))
                if (n > 0)
                    passOnToStandardError(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        }).detach();
    } catch (const std::system_error&) {
    }
}

} // namespace

Child::Child(const ChildCommand& command, bool errorPassedOn)
    : passOn_(errorPassedOn)
{
    Pipe in, out, err;
    if (!in.open() || !out.open() || !err.open()) {
        startError_ = errno;
        return;
    }
    pid_t pid = 0;
    startError_ = spawn(command, in.read.get(), out.write.get(), err.write.get(), pid);
    if (startError_ != 0)
        return;
    pid_ = pid;
    // Our input end is made non-blocking: a child that stops reading until its output is taken
    // would otherwise block us in write while it waits for us. The child's ends close with the
    // local pipes, so that its end shows as end of file.
    in_ = std::move(in.write);
    out_ = std::move(out.read);
    err_ = std::move(err.read);
    ::fcntl(in_.get(), F_SETFL, O_NONBLOCK);
}

Child::Child(Child&& other) noexcept
{
    *this = std::move(other);
}

// Swapping closes nothing here: whatever this object held passes to `other` and is closed when
// that is destroyed.
Child& Child::operator=(Child&& other) noexcept
{
    std::swap(pid_, other.pid_);
    std::swap(startError_, other.startError_);
    std::swap(in_, other.in_);
    std::swap(out_, other.out_);
    std::swap(err_, other.err_);
    std::swap(ended_, other.ended_);
    std::swap(passOn_, other.passOn_);
    std::swap(waitStatus_, other.waitStatus_);
    std::swap(errorTail_, other.errorTail_);
    return *this;
}

// Closes the pipes only; the process is neither killed nor waited for. That takes kill or finish.
Child::~Child()
{
    close();
}

void Child::close()
{
    in_.reset();
    out_.reset();
    // Someone may still write to standard error after we lose interest; reading on keeps those
    // messages and spares the writer a broken pipe.
    if (passOn_ && err_.valid())
        passOnForGood(std::move(err_));
    err_.reset();
}

bool Child::reap(bool wait)
{
    // A child that never started counts as ended. After the end, waitpid must not be repeated,
    // because the system may give the number to another process.
    if (ended_ || pid_ <= 0)
        return true;
    pid_t waited = 0;
    // Without waiting, 0 means still running, which leaves ended_ false.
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
    // The test of ended_ keeps the signal from reaching a stranger that got the same process id.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    close();
}

void Child::closeInput()
{
    in_.reset();
}

// Lets the child end by itself after its input closes, and kills it at the deadline. Standard
// error is read meanwhile, since a full pipe would keep the child from ending.
void Child::finish(Deadline deadline)
{
    in_.reset();
    while (!reap(false)) {
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            reap(true);
            break;
        }
        std::array<pollfd, 1> watched{{{err_.get(), POLLIN, 0}}};
        // With standard error closed, poll watches nothing and serves as a pause of at most 5 ms
        // before the next look.
        if (::poll(watched.data(), err_.valid() ? 1 : 0, millisecondsUntil(deadline, 5)) > 0) {
            std::array<char, 4096> buffer;
            const ssize_t n = ::read(err_.get(), buffer.data(), buffer.size());
            if (n > 0) {
                errorTail_.append(buffer.data(), static_cast<std::size_t>(n));
                if (passOn_)
                    passOnToStandardError(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
            } else if (n == 0 || errno != EINTR)
                err_.reset();
        }
    }
    close();
}

ChildExchange Child::exchange(std::string_view input, const AnswerComplete& answered, Deadline deadline, bool lastInput,
                              const WaitCheck& check)
{
    ChildExchange result;
    result.startError = startError_;
    if (!started())
        return result;
    // What it said before belongs to earlier exchanges, unless it has ended since.
    if (!ended())
        errorTail_.clear();
    // `drained` becomes true when the child has ended and a poll finds nothing more in the pipes.
    bool complete = false;
    bool drained = false;
    Clock::time_point lastCheck = Clock::now();
    std::array<char, 65536> buffer;
    while (true) {
        const bool exited = reap(false);
        // Looked at before the child's end, so a child that answers and exits at once counts as
        // Answered. Coming a round after the read, it also lets error text from the same poll be
        // taken in.
        if (complete) {
            result.end = ChildExchange::End::Answered;
            break;
        }
        if (exited && (drained || (!out_.valid() && !err_.valid()))) {
            result.end = ChildExchange::End::Exited;
            break;
        }
        const Clock::time_point now = Clock::now();
        // Also asked when the deadline is reached, even within the 50 ms, so that the check can
        // grant more time before the child is killed.
        if (check && (now - lastCheck >= kCheckEvery || now >= deadline)) {
            lastCheck = now;
            const std::optional<Deadline> later = check(deadline);
            if (!later) {
                kill();
                result.end = ChildExchange::End::Cancelled;
                break;
            }
            deadline = *later;
        }
        // The clock is read again, as the check may have taken a while or moved the deadline.
        if (Clock::now() >= deadline) {
            kill();
            result.end = ChildExchange::End::TimedOut;
            break;
        }
        std::array<pollfd, 3> watched{};
        nfds_t count = 0;
        // Open pipes are packed from the front and -1 marks one not watched. With output closed,
        // error open and input left, error is at 0, input at 1 and count is 2.
        const int outputAt = out_.valid() ? static_cast<int>(count++) : -1;
        if (outputAt >= 0)
            watched[outputAt] = {out_.get(), POLLIN, 0};
        const int errorAt = err_.valid() ? static_cast<int>(count++) : -1;
        if (errorAt >= 0)
            watched[errorAt] = {err_.get(), POLLIN, 0};
        // An idle input is not watched: a pipe with room is ready at once, and the loop would
        // spin. Empty input with lastInput is watched, so that a write of nothing leads to the
        // close below.
        const int inputAt = in_.valid() && (!input.empty() || lastInput) ? static_cast<int>(count++) : -1;
        if (inputAt >= 0)
            watched[inputAt] = {in_.get(), POLLOUT, 0};
        // Once it has ended, only what is already in the pipes is read: a daemon it started may
        // hold them open for good. Until then, look for its end now and then.
        const int ready = ::poll(watched.data(), count, exited ? 0 : millisecondsUntil(deadline, 10));
        if (ready < 0 && errno != EINTR) {
            kill();
            result.end = ChildExchange::End::TimedOut;
            break;
        }
        // An interrupted poll is not counted as drained; it leaves the zeroed revents, so nothing
        // is read and the loop goes round again.
        drained = exited && ready == 0;
        if (outputAt >= 0 && watched[outputAt].revents) {
            const ssize_t n = ::read(out_.get(), buffer.data(), buffer.size());
            if (n > 0) {
                result.output.append(buffer.data(), static_cast<std::size_t>(n));
                // The test sees all the output of this exchange so far, as an answer may arrive in
                // several pieces.
                complete = answered(result.output);
            } else if (n == 0 || errno != EINTR) {
                out_.reset();
            }
        }
        if (errorAt >= 0 && watched[errorAt].revents) {
            const ssize_t n = ::read(err_.get(), buffer.data(), buffer.size());
            if (n > 0) {
                errorTail_.append(buffer.data(), static_cast<std::size_t>(n));
                if (passOn_)
                    passOnToStandardError(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
                // Trimmed to 16 KiB only after it has passed 32 KiB, so that most reads need no
                // move of the text.
                if (errorTail_.size() > 2 * kErrorTail)
                    errorTail_.erase(0, errorTail_.size() - kErrorTail);
            } else if (n == 0 || errno != EINTR) {
                err_.reset();
            }
        }
        if (inputAt >= 0 && watched[inputAt].revents) {
            const ssize_t n = (watched[inputAt].revents & POLLOUT) ? writeWithoutSignal(in_.get(), input) : -1;
            if (n > 0)
                input.remove_prefix(static_cast<std::size_t>(n));
            // EAGAIN and EINTR leave the input for the next round. If 60 of 100 bytes were taken,
            // the other 40 stay and the pipe remains open.
            const bool broken = n < 0 && errno != EINTR && errno != EAGAIN;
            if (broken || (n >= 0 && input.empty() && lastInput))
                in_.reset();
        }
    }
    keepLastLine(errorTail_, result.lastErrorLine);
    result.waitStatus = waitStatus_;
    return result;
}

ChildExchange exchangeWithChild(const ChildCommand& command, std::string_view input, const AnswerComplete& answered,
                                Deadline deadline, bool errorPassedOn, const WaitCheck& check)
{
    Child child(command, errorPassedOn);
    ChildExchange result = child.exchange(input, answered, deadline, true, check);
    // After any other end of a started child it has been collected already, by reap or kill. Only
    // an answering child may still be running, and it gets the rest of the original deadline to
    // finish.
    if (result.end == ChildExchange::End::Answered)
        child.finish(deadline);
    return result;
}

} // namespace quorvane
