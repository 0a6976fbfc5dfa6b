/*
 * Reads whole files and replaces them so that a reader finds either the old content or the new,
 * not a part of it. A replacement is written to a temporary file in the target's own folder,
 * flushed to disk, and then moved over the target's name. A step that fails before or at the move
 * deletes the temporary file and leaves the target as it was.
 */
#include "core/atomic_file.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quorvane {

std::optional<std::string> readWholeFile(const std::filesystem::path& path)
{
    std::error_code error;
    // Folders, devices and missing files all give no content, while an empty regular file gives an
    // empty string.
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return std::nullopt;
    return content;
}

#ifdef _WIN32

bool replaceFileAtomically(const std::filesystem::path& path, std::string_view content)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : L".";
    wchar_t temporary[MAX_PATH];
    // This call also creates the file, so each failure after it has to end in the delete below.
    if (!GetTempFileNameW(folder.c_str(), L"qvn", 0, temporary))
        return false;
    HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    bool written = file != INVALID_HANDLE_VALUE;
    if (written) {
        size_t done = 0;
        while (written && done < content.size()) {
            DWORD chunk = 0;
            // WriteFile counts in 32 bits, so large content goes out in pieces of at most 1 GiB:
            // 2.5 GiB takes three calls.
            const DWORD wanted = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 30));
            written = WriteFile(file, content.data() + done, wanted, &chunk, nullptr) && chunk == wanted;
            done += chunk;
        }
        written = FlushFileBuffers(file) && written;
        CloseHandle(file);
    }
    if (written
        && MoveFileExW(temporary, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(temporary);
    return false;
}

#else

namespace {

bool writeAll(int fd, std::string_view content)
{
    // write() may take only part of the data, so the rest is offered again; an interrupted call is
    // simply repeated.
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        content.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

mode_t modeForNewFile()
{
    // The mask can be read only by setting it, so the second call puts it back. A mask of 022
    // gives mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

bool replaceFileAtomically(const std::filesystem::path& path, std::string_view content)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return false;

    struct stat existing {};
    // mkstemp creates the file with mode 0600, so the target's own mode is copied before the move.
    const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : modeForNewFile();
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
    // close() comes first in the condition so that it runs even after a failed write.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(pattern.c_str(), path.c_str()) == 0) {
        // Syncing the folder makes the new name itself last through a crash; the content is
        // already in place, so a failure here is not reported.
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }
    ::unlink(pattern.c_str());
    return false;
}

#endif

} // namespace quorvane
