#pragma once

// Runs a check as an ordinary user, since root ignores file modes: as "nobody" in a forked child
// when the test runs as root, in the process itself otherwise.

#ifndef _WIN32

#include <filesystem>
#include <functional>
#include <string>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane::tests {

constexpr uid_t nobodyId = 65534;

// The user the check runs as may write the folder.
inline void handToOtherUser(const std::filesystem::path& folder)
{
    if (::geteuid() == 0)
        (void)!::chown(folder.c_str(), nobodyId, nobodyId);
}

// Runs the check in a forked child and gives the failure message it reported, empty when the check
// held; `status` is the child's, as waitpid gives it.
inline std::string inChild(const std::function<std::string()>& check, int& status)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        const std::string failure = check();
        (void)!::write(pipeEnds[1], failure.data(), failure.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string failure;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        failure.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    status = 0;
    ::waitpid(child, &status, 0);
    return failure;
}

// Gives the failure message, empty when the check held.
inline std::string asOtherUser(const std::function<std::string()>& check)
{
    if (::geteuid() != 0)
        return check();
    int status = 0;
    const std::string failure = inChild(
        [&] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyId) != 0 || ::setuid(nobodyId) != 0)
                return std::string("cannot become nobody");
            return check();
        },
        status);
    if (!WIFEXITED(status))
        return "the check as nobody crashed";
    return failure;
}

} // namespace quorvane::tests

#endif
