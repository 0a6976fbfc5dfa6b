#ifndef _WIN32

// Wine's standard error is passed on to ours; when nobody reads ours, that must never hold the
// caller (the window's thread).

#include "game/wine/running/helper/child_process.h"
#include "game/wine/running/helper/error_relay.h"
#include "support/other_user.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

class ErrorRelay : public tests::ScratchFolder {
protected:
    // Runs the check in a child process whose standard error is a FIFO that nobody reads (`fifo`
    // gives the check the FIFO's other end), killed if it hangs.
    std::string withStandardErrorNobodyReads(const std::function<std::string(int fifo)>& check)
    {
        const fs::path fifo = folder / "stderr";
        if (::mkfifo(fifo.c_str(), 0600) != 0)
            return "no FIFO";
        int status = 0;
        const std::string failure = tests::inChild(
            [&] {
                ::alarm(60);
                const int end = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
                if (end < 0 || ::dup2(end, STDERR_FILENO) != STDERR_FILENO)
                    return std::string("cannot put the FIFO on the standard error");
                return check(end);
            },
            status);
        if (WIFSIGNALED(status))
            return WTERMSIG(status) == SIGALRM ? "hangs" : "crashed";
        return failure;
    }
};

TEST_F(ErrorRelay, AnExchangeEndsWhileNobodyReadsOurStandardError)
{
    const std::string failure = withStandardErrorNobodyReads([](int) -> std::string {
        const ChildCommand command{
            "/bin/sh", {"sh", "-c", "head -c 1000000 /dev/zero | tr '\\0' 'x' >&2; echo done"}, {"PATH=/usr/bin:/bin"}};
        const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const ChildExchange result = exchangeWithChild(
            command, "", [](std::string_view output) { return output == "done\n"; }, deadline, true);
        if (result.end != ChildExchange::End::Answered)
            return "the exchange ended otherwise: " + std::to_string(static_cast<int>(result.end));
        return std::chrono::steady_clock::now() < deadline ? "" : "the exchange ran into its deadline";
    });
    EXPECT_EQ(failure, "");
}

// What does not fit is dropped a line at a time: once someone reads again, every line that comes
// is whole and in order.
TEST_F(ErrorRelay, LinesThatDoNotFitAreDroppedWhole)
{
    const std::string failure = withStandardErrorNobodyReads([](int fifo) -> std::string {
        constexpr int lines = 20000;
        std::string text;
        for (int i = 0; i < lines; ++i)
            text += "line " + std::to_string(i) + " of Wine's standard error\n";
        // Passed on in pieces that end within lines.
        for (std::size_t at = 0; at < text.size(); at += 777)
            passOnToStandardError(std::string_view(text).substr(at, 777));
        std::string read;
        char buffer[65536];
        pollfd watched{fifo, POLLIN, 0};
        while (::poll(&watched, 1, 2000) > 0) {
            const ssize_t n = ::read(fifo, buffer, sizeof buffer);
            if (n <= 0)
                break;
            read.append(buffer, static_cast<std::size_t>(n));
        }
        if (read.empty() || read.back() != '\n')
            return "the text read does not end with a whole line";
        int previous = -1, count = 0;
        for (std::size_t at = 0; at < read.size();) {
            const std::size_t end = read.find('\n', at);
            const std::string line = read.substr(at, end - at);
            at = end + 1;
            int number = -1;
            char rest[64] = {};
            if (std::sscanf(line.c_str(), "line %d %63[^\n]", &number, rest) != 2
                || line != "line " + std::to_string(number) + " of Wine's standard error" || number <= previous)
                return "a line came cut or out of order: " + line;
            previous = number;
            ++count;
        }
        if (count >= lines)
            return "nothing was dropped, so nothing was shown";
        return "";
    });
    EXPECT_EQ(failure, "");
}

} // namespace

#endif
