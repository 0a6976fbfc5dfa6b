/*
 * Reads regular files through a descriptor and pairs their bytes with a stamp from fstat, so that
 * a later stamp can tell whether the file has changed. readFile and proveContent note the clock
 * before they open the file, then stamp the descriptor before and after reading; equal stamps mean
 * that no change was seen meanwhile. isSettled compares the stamp's times with that clock reading,
 * so the clock must come first.
 */
#include "core/files/file_ops.h"
#include "core/files/file_stamp.h"
#include "core/files/posix_handles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

// Reads to the end of the file; `expected` bytes make one read() call when nothing changes.
bool readAll(int fd, std::size_t expected, std::string& out)
{
    // The spare byte leaves room for the read that finds the end: for 100 expected bytes the
    // buffer has 101, the second read asks for one and gets 0, and nothing is doubled. It also
    // keeps the size above zero, since a read of zero length would look like the end.
    out.resize(expected + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == out.size())
            out.resize(out.size() * 2);
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return true;
}

} // namespace

FileStamp fileops::stampOfStat(const struct stat& st)
{
    FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    // Nanoseconds since the epoch: 5 s and 7 ns give 5000000007. The cast comes first so that the
    // product is computed in 64 bits.
    stamp.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    stamp.links = static_cast<std::uint64_t>(st.st_nlink);
    return stamp;
}

std::optional<FileStamp> stampOf(const std::filesystem::path& path)
{
    struct stat st {};
    // stat follows symbolic links, so the stamp is the target's. Any failure gives nullopt, not
    // only a missing file.
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return fileops::stampOfStat(st);
}

std::int64_t fileClockNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool isSettled(const FileSnapshot& file)
{
    // Far more than a kernel tick (1 to 10 ms), the granularity of file times.
    constexpr std::int64_t margin = 100'000'000;
    // A second write within one tick can leave the times as they were, so both must be older than
    // the margin. With readAt at 1,000,000,000 a time of 899,999,999 passes and 900,000,000 does
    // not.
    return file.stamp.changed + margin < file.readAt && file.stamp.modified + margin < file.readAt;
}

std::optional<FileProof> proveContent(const std::filesystem::path& path, std::string_view content)
{
    FileProof proof;
    proof.readAt = fileClockNow();
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat before {};
    // A different length is refused here, before any byte is read.
    if (fd.get() < 0 || ::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode)
        || static_cast<std::uint64_t>(before.st_size) != content.size())
        return std::nullopt;
    // One buffer per thread, kept between calls.
    thread_local std::vector<char> block(std::size_t{256} * 1024);
    std::size_t done = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        const auto got = static_cast<std::size_t>(n);
        // The length is tested first, which keeps memcmp inside `content` if the file has grown:
        // with all 10 of 10 bytes matched, one more byte is 1 > 0 and fails.
        if (got > content.size() - done || std::memcmp(block.data(), content.data() + done, got) != 0)
            return std::nullopt;
        done += got;
    }
    struct stat after {};
    // Fewer bytes than `content` means the file shrank while it was read.
    if (done != content.size() || ::fstat(fd.get(), &after) != 0
        || !(fileops::stampOfStat(before) == fileops::stampOfStat(after)))
        return std::nullopt;
    proof.stamp = fileops::stampOfStat(after);
    return proof;
}

ReadStatus readFile(const std::filesystem::path& path, FileSnapshot& out)
{
    // Taken once, not per attempt: a change made during the attempts then has a time too close to
    // readAt, or past it, for isSettled.
    out.readAt = fileClockNow();
    // Without blocking: opening a FIFO would wait for a writer for good.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    // ENOTDIR means that a parent in the path is no folder, so the file cannot exist either. Other
    // errors, such as a refused permission, are Failed.
    if (fd.get() < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing : ReadStatus::Failed;
    for (int attempt = 0; attempt < 10; ++attempt) {
        struct stat before {};
        if (::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode))
            return ReadStatus::Failed;
        // The previous attempt left the offset at the end of the file.
        if (attempt > 0 && ::lseek(fd.get(), 0, SEEK_SET) != 0)
            return ReadStatus::Failed;
        if (!readAll(fd.get(), static_cast<std::size_t>(before.st_size), out.content))
            return ReadStatus::Failed;
        struct stat after {};
        if (::fstat(fd.get(), &after) != 0)
            return ReadStatus::Failed;
        out.stamp = fileops::stampOfStat(after);
        // The size is compared too: a /proc file that reports size 0 but yields bytes has equal
        // stamps, yet runs through all ten attempts and gets the empty stamp.
        if (fileops::stampOfStat(before) == out.stamp && out.content.size() == out.stamp.size)
            return ReadStatus::Read;
    }
    // Still changing: give the last read a stamp that matches no file, so it is never reused.
    out.stamp = FileStamp{};
    return ReadStatus::Read;
}

std::optional<std::string> readFileStart(const std::filesystem::path& path, std::size_t bytes)
{
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    return fd.valid() ? readOpenFileStart(fd.get(), bytes) : std::nullopt;
}

std::optional<std::string> readOpenFileStart(int fd, std::size_t bytes)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Grown as it is read: a large limit costs nothing for a small file (/proc's report size 0).
    std::string start;
    char buffer[16384];
    while (start.size() < bytes) {
        // Never asks past the limit: for 20000 bytes, at most 16384 and then the 3616 left.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, bytes - start.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        start.append(buffer, static_cast<std::size_t>(n));
    }
    return start;
}

} // namespace quorvane
