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

// Gives the failure message, empty when the check held.
inline std::string asOtherUser(const std::function<std::string()>& check)
{
    if (::geteuid() != 0)
        return check();
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string failure;
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyId) != 0 || ::setuid(nobodyId) != 0)
            failure = "cannot become nobody";
        else
            failure = check();
        (void)!::write(pipeEnds[1], failure.data(), failure.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string failure;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        failure.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        return "the check as nobody crashed";
    return failure;
}

} // namespace quorvane::tests

#endif
