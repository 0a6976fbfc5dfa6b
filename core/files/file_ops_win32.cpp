#include "core/files/file_edit.h"
#include "core/files/file_lock.h"
#include "core/files/file_ops.h"
#include "core/files/file_stamp.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <windows.h>

namespace quorvane {

namespace {

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Handle {
public:
    explicit Handle(HANDLE handle)
        : handle_(handle)
    {
    }
    ~Handle()
    {
        if (valid())
            CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool close()
    {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

std::int64_t ticks(FILETIME time)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

std::optional<FileStamp> stampOfHandle(HANDLE file)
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
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        stamp.changed = basic.ChangeTime.QuadPart;
    return stamp;
}

bool writeAll(HANDLE file, std::string_view content)
{
    while (!content.empty()) {
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
        DWORD done = 0;
        if (!WriteFile(file, content.data(), wanted, &done, nullptr) || done == 0)
            return false;
        content.remove_prefix(done);
    }
    return true;
}

bool readAll(HANDLE file, std::size_t expected, std::string& out)
{
    out.resize(expected + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == out.size())
            out.resize(out.size() * 2);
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

std::filesystem::path folderOf(const std::filesystem::path& file)
{
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(L".");
}

bool isAccessError(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

} // namespace

std::optional<FileStamp> stampOf(const std::filesystem::path& path)
{
    const Handle file(CreateFileW(path.c_str(), 0, shareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return std::nullopt;
    return stampOfHandle(file.get());
}

std::int64_t fileClockNow()
{
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return ticks(now);
}

bool isSettled(const FileSnapshot& file)
{
    constexpr std::int64_t margin = 1'000'000; // 100 ms in 100 ns units
    return file.stamp.changed + margin < file.readAt && file.stamp.modified + margin < file.readAt;
}

std::optional<FileProof> proveContent(const std::filesystem::path& path, std::string_view content)
{
    FileProof proof;
    proof.readAt = fileClockNow();
    const Handle file(
        CreateFileW(path.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid())
        return std::nullopt;
    const std::optional<FileStamp> before = stampOfHandle(file.get());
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
        if (got > content.size() - done || std::memcmp(block.data(), content.data() + done, got) != 0)
            return std::nullopt;
        done += got;
    }
    const std::optional<FileStamp> after = stampOfHandle(file.get());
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
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadStatus::Missing
                                                                              : ReadStatus::Failed;
    }
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::optional<FileStamp> before = stampOfHandle(file.get());
        LARGE_INTEGER start{};
        if (!before || !SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)
            || !readAll(file.get(), static_cast<std::size_t>(before->size), out.content))
            return ReadStatus::Failed;
        const std::optional<FileStamp> after = stampOfHandle(file.get());
        if (!after)
            return ReadStatus::Failed;
        out.stamp = *after;
        if (*before == *after && out.content.size() == after->size)
            return ReadStatus::Read;
    }
    out.stamp = FileStamp{};
    return ReadStatus::Read;
}

FileLock::FileLock(const std::filesystem::path& target, int timeoutMs)
{
    const std::filesystem::path lockFile = folderOf(target) / fileops::lockFileName(target.filename());
    HANDLE handle = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE, shareAll, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A byte far beyond any end of the data file: byte-range locks on Windows are
        // mandatory, but nothing ever reads or writes there.
        handle = CreateFileW(target.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING, 0, nullptr);
        offset_ = 0x7FFFFFFF00000000ull;
    }
    if (handle == INVALID_HANDLE_VALUE)
        return;
    handle_ = handle;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset_);
        at.OffsetHigh = static_cast<DWORD>(offset_ >> 32);
        if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            locked_ = true;
            return;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION || std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

FileLock::~FileLock()
{
    if (handle_)
        CloseHandle(static_cast<HANDLE>(handle_)); // ends the lock
}

namespace fileops {

bool mayWrite(const std::filesystem::path& file)
{
    const DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY);
}

TempStatus writeTemporary(const std::filesystem::path& target, std::string_view content,
                          std::filesystem::path& temporary)
{
    static std::atomic<unsigned> counter{0};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const std::filesystem::path folder = folderOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long long seed =
            GetTickCount64() * 2654435761ull ^ (GetCurrentProcessId() * 40503ull) ^ (counter++ * 0x9E3779B97F4A7C15ull);
        std::string suffix;
        for (int i = 0; i < 6; ++i, seed /= 36)
            suffix += digits[seed % 36];
        std::filesystem::path candidate = folder / temporaryPrefix(target.filename());
        candidate += suffix;
        Handle file(
            CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS)
                continue;
            return isAccessError(error) ? TempStatus::FolderNotWritable : TempStatus::Failed;
        }
        temporary = candidate;
        bool ok = writeAll(file.get(), content) && FlushFileBuffers(file.get());
        ok = file.close() && ok;
        if (!ok) {
            DeleteFileW(candidate.c_str());
            return TempStatus::Failed;
        }
        return TempStatus::Written;
    }
    return TempStatus::Failed;
}

bool renameOver(const std::filesystem::path& temporary, const std::filesystem::path& target)
{
    return MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

void removeFile(const std::filesystem::path& file)
{
    DeleteFileW(file.c_str());
}

bool appendTo(const std::filesystem::path& file, std::string_view tail)
{
    Handle handle(CreateFileW(file.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return handle.valid() && writeAll(handle.get(), tail) && handle.close();
}

InPlaceFile::InPlaceFile(const std::filesystem::path& file)
    : handle_(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, 0, nullptr))
{
    if (handle_ != INVALID_HANDLE_VALUE && GetFileType(handle_) != FILE_TYPE_DISK) {
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
}

InPlaceFile::~InPlaceFile()
{
    if (opened())
        CloseHandle(handle_);
}

bool InPlaceFile::opened() const
{
    return handle_ != INVALID_HANDLE_VALUE;
}

std::optional<FileStamp> InPlaceFile::stamp() const
{
    return stampOfHandle(handle_);
}

bool InPlaceFile::read(std::uint64_t size, std::string& out)
{
    out.resize(size);
    std::size_t done = 0;
    while (done < out.size()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(done);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(done) >> 32);
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(handle_, out.data() + done, wanted, &got, &at)) {
            if (GetLastError() != ERROR_HANDLE_EOF)
                return false;
            break;
        }
        if (got == 0)
            break;
        done += got;
    }
    out.resize(done);
    return true;
}

bool InPlaceFile::reserve(std::uint64_t size)
{
    // The allocation size takes clusters without moving the end of the file. Only a full disk
    // counts as a failure: a file system that cannot reserve leaves it to the write.
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(handle_, FileStandardInfo, &standard, sizeof standard))
        return false;
    if (static_cast<std::uint64_t>(standard.AllocationSize.QuadPart) >= size)
        return true;
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    if (SetFileInformationByHandle(handle_, FileAllocationInfo, &allocation, sizeof allocation))
        return true;
    const DWORD error = GetLastError();
    return error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL;
}

bool InPlaceFile::writeAt(std::uint64_t offset, std::string_view bytes)
{
    while (!bytes.empty()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD done = 0;
        if (!WriteFile(handle_, bytes.data(), wanted, &done, &at) || done == 0)
            return false;
        bytes.remove_prefix(done);
        offset += done;
    }
    return true;
}

bool InPlaceFile::resize(std::uint64_t size)
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(handle_, FileEndOfFileInfo, &end, sizeof end);
}

bool InPlaceFile::sync()
{
    return FlushFileBuffers(handle_);
}

void removeLeftovers(const std::filesystem::path& folder, const std::filesystem::path& targetName)
{
    WIN32_FIND_DATAW found{};
    std::filesystem::path pattern = folder / temporaryPrefix(targetName);
    pattern += L"*";
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::filesystem::path name(found.cFileName);
        if (isOurTemporaryFile(name, targetName))
            DeleteFileW((folder / name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

} // namespace fileops

} // namespace quorvane
