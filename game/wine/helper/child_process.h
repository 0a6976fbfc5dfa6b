#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// A program we start and talk to through its standard streams, started one way for every use: in
// a session of its own (no signal from our terminal reaches it, and it can be killed with all it
// started), with no descriptor of ours but the three it is given, and every signal at its default
// and unblocked, whatever our process had set.
struct ChildCommand {
    std::string program;           // the file to execute
    std::vector<std::string> argv;
    std::vector<std::string> env;
};

struct ChildExchange {
    enum class End {
        Answered,   // `answered` said the output holds the whole answer
        Exited,     // it ended before that
        TimedOut,   // the deadline passed first: it was killed
        NotStarted, // it could not be started (startError)
    };
    End end = End::NotStarted;
    std::string output;        // its standard output, up to the end of the answer
    std::string lastErrorLine; // the last line it wrote on its standard error that is not blank
    int waitStatus = 0;        // as waitpid gives it, once it has ended
    int startError = 0;        // errno of the failed start
};

// Whether the output so far holds the whole answer.
using AnswerComplete = std::function<bool(std::string_view output)>;

// Starts the command, gives it `input` on its standard input, and reads its standard output until
// `answered` says the answer is there and it has ended, or it has ended. A program that ends
// without closing its output (a daemon it started keeps the pipe) is not waited for beyond its
// end. At the deadline the child's whole session is killed, unless the answer was complete, when
// only the child itself is (what it started, a game among them, goes on).
//
// With `errorToOurs` its standard error is ours rather than a pipe, and lastErrorLine stays
// empty: for a child whose descendants outlive the exchange and would write into a pipe that
// nobody reads any more.
ChildExchange exchangeWithChild(const ChildCommand& command, std::string_view input, const AnswerComplete& answered,
                                std::chrono::steady_clock::time_point deadline, bool errorToOurs = false);

} // namespace quorvane
