/*
 * Reads a regular file into a string, up to a given size; the overload for a path opens it and
 * hands the descriptor to the other.
 */
#include "game/wine/running/small_file.h"

#include "core/files/posix_handles.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

std::optional<std::string> readSmallFile(const std::filesystem::path& file, std::size_t most)
{
    const Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    return fd.valid() ? readSmallFile(fd.get(), most) : std::nullopt;
}

std::optional<std::string> readSmallFile(int fd, std::size_t most)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // The size from fstat is not used, as files of /proc report 0.
    std::string text;
    char buffer[16384];
    while (text.size() < most) {
        // With `most` at 20000, the first read asks for 16384 bytes and the next for 3616.
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, most - text.size()));
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

} // namespace quorvane
