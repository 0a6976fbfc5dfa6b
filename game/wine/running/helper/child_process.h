#pragma once

#include "core/files/posix_handles.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quorvane {

// A program we start and talk to through its standard streams, started one way for every use: in
// a session of its own (no signal from our terminal reaches it, and it can be killed with all it
// started), with no descriptor of ours but the three it is given, every signal at its default and
// unblocked, whatever our process had set, and killed when our process ends.
struct ChildCommand {
    std::string program; // the file to execute
    std::vector<std::string> argv;
    std::vector<std::string> env;
};

struct ChildExchange {
    enum class End {
        Answered,   // `answered` said the output holds the whole answer
        Exited,     // it ended before that
        TimedOut,   // the deadline passed first: it was killed (what it started goes on)
        Cancelled,  // the wait was given up (WaitCheck): it was killed (what it started goes on)
        NotStarted, // it could not be started (startError)
    };
    End end = End::NotStarted;
    std::string output;        // its standard output since the exchange began, up to the end of the answer
    std::string lastErrorLine; // the last line it wrote on its standard error that is not blank
    int waitStatus = 0;        // as waitpid gives it, once it has ended
    int startError = 0;        // errno of the failed start
};

// Whether the output so far holds the whole answer.
using AnswerComplete = std::function<bool(std::string_view output)>;

using Deadline = std::chrono::steady_clock::time_point;

// Asked again and again while an exchange waits, at least every 100 ms and once more when the
// deadline has come: the deadline from now on (the one given, or a later one), or nothing to give
// up the wait at once.
using WaitCheck = std::function<std::optional<Deadline>(Deadline deadline)>;

class Child {
public:
    Child() = default;
    // Starts the command. With `errorPassedOn` what it writes on its standard error is also passed
    // on to ours, and so is what its descendants write there after its end, as long as we run: for
    // a child that starts a program which shares its standard error. Passing on never waits for
    // our standard error's reader (passOnToStandardError).
    explicit Child(const ChildCommand& command, bool errorPassedOn = false);
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Closes its input, which tells it to end, and leaves it to end by itself.
    ~Child();

    bool started() const { return pid_ > 0; }
    int startError() const { return startError_; }
    // Whether it has ended (and was reaped).
    bool ended();

    // Gives it `input` and reads its standard output until `answered` says the answer is there,
    // it has ended, or the deadline has passed or `check` gives up, when it is killed. A program that ends without closing its output (a daemon it started keeps the pipe)
    // is not waited for beyond its end. With `lastInput` its input is closed once written.
    ChildExchange exchange(std::string_view input, const AnswerComplete& answered, Deadline deadline, bool lastInput,
                           const WaitCheck& check = {});
    // Closes its input and waits for it to end until the deadline, when it alone is killed (what it
    // started, a game among them, goes on).
    void finish(Deadline deadline);
    // Kills it at once. What it started goes on: Wine's own programs among them (wineboot
    // killed half-way leaves the prefix's server hanging), and the game.
    void kill();
    // Closes its input, which tells it to end.
    void closeInput();

private:
    void close();
    bool reap(bool wait);

    pid_t pid_ = -1;
    int startError_ = 0;
    Descriptor in_, out_, err_;
    bool ended_ = false;
    bool passOn_ = false;
    int waitStatus_ = 0;
    std::string errorTail_;
};

// One exchange with a child started for it: start, exchange with `lastInput`, finish.
ChildExchange exchangeWithChild(const ChildCommand& command, std::string_view input, const AnswerComplete& answered,
                                Deadline deadline, bool errorPassedOn = false, const WaitCheck& check = {});

} // namespace quorvane
