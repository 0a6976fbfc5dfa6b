/*
 * Reads files through Windows handles and pairs their bytes with a stamp queried from the same
 * handle, with times in 100 ns ticks. The handles share every access, so others may write during a
 * read; readFile and proveContent therefore compare a stamp from before the read with one from
 * after it. Both note the clock before opening, which isSettled relies on when it judges the
 * stamp's age.
 */
#include "core/files/file_ops.h"
#include "core/files/file_stamp.h"
#include "core/files/win32_handles.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <windows.h>

namespace quorvane {

namespace {

// Joins the two 32-bit halves: high 1 and low 5 give 4294967301. The high half is widened before
// the shift, as 32 bits cannot be shifted by 32.
std::int64_t ticks(FILETIME time)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

bool readAll(HANDLE file, std::size_t expected, std::string& out)
{
    // One byte over, so that the call that finds the end has room without doubling, and an empty
    // file still gets a buffer that can grow.
    out.resize(expected + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == out.size())
            out.resize(out.size() * 2);
        // ReadFile counts in 32 bits. Without the cap, exactly 4 GiB left would become a request
        // for 0 bytes and pass for the end of the file.
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file, out.data() + done, wanted, &got, nullptr))
            return false;
        if (got == 0)
            break;
        done += got;
    }
    out.resize(done);
    return true;
}

} // namespace

// The handle is only borrowed: it stays open and its owner closes it.
std::optional<FileStamp> fileops::stampOfHandle(void* file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return std::nullopt;
    FileStamp stamp;
    stamp.device = info.dwVolumeSerialNumber;
    stamp.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp.modified = ticks(info.ftLastWriteTime);
    stamp.links = info.nNumberOfLinks;
    // The change time, which also moves when only metadata changes, needs this second query. If it
    // fails, the stamp is still returned, with `changed` at its initial value.
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        stamp.changed = basic.ChangeTime.QuadPart;
    return stamp;
}

std::optional<FileStamp> stampOf(const std::filesystem::path& path)
{
    // Access 0 asks for metadata only, so this can succeed where opening for reading would be
    // refused. A folder fails to open without FILE_FLAG_BACKUP_SEMANTICS and gives nullopt.
    const Handle file(CreateFileW(path.c_str(), 0, shareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return std::nullopt;
    return fileops::stampOfHandle(file.get());
}

std::int64_t fileClockNow()
{
    FILETIME now{};
    // The same epoch and unit as file times, so the two can be compared directly.
    GetSystemTimePreciseAsFileTime(&now);
    return ticks(now);
}

bool isSettled(const FileSnapshot& file)
{
    constexpr std::int64_t margin = 1'000'000; // 100 ms in 100 ns units
    // With readAt at 5,000,000 a time of 3,999,999 is settled and 4,000,000 is not.
    return file.stamp.changed + margin < file.readAt && file.stamp.modified + margin < file.readAt;
}

std::optional<FileProof> proveContent(const std::filesystem::path& path, std::string_view content)
{
    FileProof proof;
    // Before the open, so that a write during the comparison cannot look older than the reading.
    proof.readAt = fileClockNow();
    const Handle file(
        CreateFileW(path.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid())
        return std::nullopt;
    const std::optional<FileStamp> before = fileops::stampOfHandle(file.get());
    if (!before || before->size != content.size())
        return std::nullopt;
    thread_local std::vector<char> block(std::size_t{256} * 1024);
    std::size_t done = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), block.data(), static_cast<DWORD>(block.size()), &got, nullptr))
            return std::nullopt;
        if (got == 0)
            break;
        // The length test must precede memcmp: a file that grew could otherwise be compared past
        // the end of `content`.
        if (got > content.size() - done || std::memcmp(block.data(), content.data() + done, got) != 0)
            return std::nullopt;
        done += got;
    }
    const std::optional<FileStamp> after = fileops::stampOfHandle(file.get());
    if (done != content.size() || !after || !(*before == *after))
        return std::nullopt;
    proof.stamp = *after;
    return proof;
}

ReadStatus readFile(const std::filesystem::path& path, FileSnapshot& out)
{
    out.readAt = fileClockNow();
    const Handle file(
        CreateFileW(path.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) {
        // Fetched at once, before another system call can replace it.
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadStatus::Missing
                                                                              : ReadStatus::Failed;
    }
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::optional<FileStamp> before = fileops::stampOfHandle(file.get());
        LARGE_INTEGER start{};
        // Each attempt starts again at the beginning; for the first one the seek changes nothing.
        if (!before || !SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)
            || !readAll(file.get(), static_cast<std::size_t>(before->size), out.content))
            return ReadStatus::Failed;
        const std::optional<FileStamp> after = fileops::stampOfHandle(file.get());
        if (!after)
            return ReadStatus::Failed;
        out.stamp = *after;
        // Equal stamps are not enough: the bytes read must also add up to the size they report.
        if (*before == *after && out.content.size() == after->size)
            return ReadStatus::Read;
    }
    // After ten unsteady reads the last content is still returned, but its stamp is cleared so
    // that it vouches for no state of the file.
    out.stamp = FileStamp{};
    return ReadStatus::Read;
}

std::optional<std::string> readFileStart(const std::filesystem::path& path, std::size_t bytes)
{
    const Handle file(
        CreateFileW(path.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    // Pipes and consoles are refused here, as reading them could wait for input.
    if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK)
        return std::nullopt;
    std::string start(bytes, '\0');
    std::size_t done = 0;
    // One call may return less than was asked, so reading goes on to the limit or the end.
    while (done < start.size()) {
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(start.size() - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file.get(), start.data() + done, wanted, &got, nullptr))
            return std::nullopt;
        if (got == 0)
            break;
        done += got;
    }
    start.resize(done);
    return start;
}

} // namespace quorvane
