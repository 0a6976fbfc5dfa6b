#include "game/wine/running/helper/error_relay.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace quorvane {

namespace {

constexpr std::size_t kMostQueued = std::size_t{64} * 1024;
// How far a line that is being written may go beyond that to be finished.
constexpr std::size_t kLongestLine = 4096;

class Relay {
public:
    void add(std::string_view bytes)
    {
        const std::lock_guard lock(mutex_);
        if (droppingLine_) {
            const std::size_t end = bytes.find('\n');
            if (end == std::string_view::npos)
                return;
            bytes.remove_prefix(end + 1);
            droppingLine_ = false;
        }
        if (bytes.empty() || !started())
            return;
        if (queued_.size() + writing_ + bytes.size() <= kMostQueued) {
            append(bytes);
            return;
        }
        // It does not fit: the line it goes on with is taken back while it waits, or finished
        // when it is being written; the rest is dropped up to the end of a line.
        if (lineOpen_ && openLineAt_ != std::string::npos) {
            queued_.resize(openLineAt_);
            lineOpen_ = false;
        } else if (lineOpen_) {
            const std::size_t end = bytes.find('\n');
            const std::size_t rest = end == std::string_view::npos ? bytes.size() : end + 1;
            if (queued_.size() + writing_ + rest > kMostQueued + kLongestLine) {
                append("\n");
            } else {
                append(bytes.substr(0, rest));
                bytes.remove_prefix(rest);
            }
        }
        droppingLine_ = !bytes.empty() && bytes.back() != '\n';
    }

private:
    bool started()
    {
        if (!tried_) {
            tried_ = true;
            try {
                std::thread([this] { run(); }).detach();
                running_ = true;
            } catch (const std::system_error&) {
            }
        }
        return running_;
    }

    [[noreturn]] void run()
    {
        // A standard error whose reader is gone fails the write instead of ending the process.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        std::string taken;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                writing_ = 0;
                wake_.wait(lock, [this] { return !queued_.empty(); });
                taken.swap(queued_);
                writing_ = taken.size();
                openLineAt_ = std::string::npos;
            }
            std::string_view rest = taken;
            while (!rest.empty()) {
                const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
                if (written < 0 && errno == EINTR)
                    continue;
                if (written < 0) {
                    const timespec none{};
                    while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
                    }
                    break;
                }
                rest.remove_prefix(static_cast<std::size_t>(written));
            }
            taken.clear();
        }
    }

    void append(std::string_view bytes)
    {
        const std::size_t lastEnd = bytes.rfind('\n');
        if (lastEnd != std::string_view::npos)
            openLineAt_ = queued_.size() + lastEnd + 1;
        else if (!lineOpen_)
            openLineAt_ = queued_.size();
        lineOpen_ = bytes.back() != '\n';
        queued_.append(bytes);
        wake_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::string queued_;
    std::size_t writing_ = 0;                    // taken by the thread, not yet written
    bool lineOpen_ = false;                      // the last byte queued ends no line
    std::size_t openLineAt_ = std::string::npos; // where that line starts in queued_, if there
    bool droppingLine_ = false;                  // the rest of a dropped line is dropped too
    bool tried_ = false;
    bool running_ = false;
};

// Never destroyed: the thread may still write while the process ends.
Relay& relay()
{
    static auto* const instance = new Relay;
    return *instance;
}

} // namespace

void passOnToStandardError(std::string_view bytes)
{
    relay().add(bytes);
}

} // namespace quorvane
