/*
 * Takes the lock between processes and carries out the single steps of a file edit with Win32
 * calls. New content goes either into a temporary file, which is flushed, closed and then moved
 * over the target, or through InPlaceFile into the existing file. Reads and writes in place pass
 * their offset with each call, so they do not depend on a file position. As these steps take no
 * lock themselves, the caller holds a FileLock around them.
 */
#include "core/files/file_edit.h"
#include "core/files/file_lock.h"
#include "core/files/file_ops.h"
#include "core/files/file_stamp.h"
#include "core/files/win32_handles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <windows.h>

namespace quorvane {

namespace {

// WriteFile counts in a DWORD, so larger content goes in pieces of at most 1 GiB: 2.5 GiB takes
// three calls when each is fully written. A call that writes nothing counts as a failure, which
// keeps the loop from running forever.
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

std::filesystem::path folderOf(const std::filesystem::path& file)
{
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(L".");
}

// These errors mean that nothing can be created in the folder, which writeTemporary reports apart
// from other failures so that the caller can choose another way to write.
bool isAccessError(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

} // namespace

// Every file's lock is beside it: Windows has no folder of another program's that Quorvane writes
// to (Wine prefixes are Linux's).
FileLock::FileLock(const std::filesystem::path& target, LockPlace, int timeoutMs)
{
    const std::filesystem::path lockFile = folderOf(target) / fileops::lockFileName(target.filename());
    // OPEN_ALWAYS opens the lock file or creates it in one step, so two processes starting
    // together get the same file. The hidden attribute matters only on creation; a leading dot
    // hides nothing on Windows.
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
    // Set only for a handle that was really opened, so the destructor's test for null is enough.
    handle_ = handle;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        // The OVERLAPPED carries the start of the locked range: byte 0 of the lock file, or in the
        // fallback a high part of 0x7FFFFFFF and a low part of 0. The range may lie beyond the
        // end, so an empty lock file works.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset_);
        at.OffsetHigh = static_cast<DWORD>(offset_ >> 32);
        if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            locked_ = true;
            return;
        }
        // ERROR_LOCK_VIOLATION is the answer while someone else holds the lock. Any other error
        // would not pass by waiting, so it ends the attempt at once.
        if (GetLastError() != ERROR_LOCK_VIOLATION || std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(pause);
        // Doubles from 200 microseconds up to the limit of 20 milliseconds.
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

FileLock::~FileLock()
{
    if (handle_)
        CloseHandle(static_cast<HANDLE>(handle_)); // ends the lock
}

namespace fileops {

// A missing file has no attributes and counts as not writable. Access lists are not consulted, so
// opening the file may still be refused after this returned true.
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
        // The counter separates calls within one clock tick, the process id separates processes.
        // The name need not be unique by itself: CREATE_NEW below settles that.
        unsigned long long seed =
            GetTickCount64() * 2654435761ull ^ (GetCurrentProcessId() * 40503ull) ^ (counter++ * 0x9E3779B97F4A7C15ull);
        std::string suffix;
        // Six base-36 digits, lowest first: a seed of 37 gives "110000".
        for (int i = 0; i < 6; ++i, seed /= 36)
            suffix += digits[seed % 36];
        std::filesystem::path candidate = folder / temporaryPrefix(target.filename());
        candidate += suffix;
        // CREATE_NEW fails when the name is taken, so an existing file is never overwritten. The
        // share mode of 0 keeps others from opening the file while it is half written.
        Handle file(
            CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            const DWORD error = GetLastError();
            // Only a name already taken is worth another suffix; other errors would come back with
            // any name.
            if (error == ERROR_FILE_EXISTS)
                continue;
            return isAccessError(error) ? TempStatus::FolderNotWritable : TempStatus::Failed;
        }
        temporary = candidate;
        bool ok = writeAll(file.get(), content) && FlushFileBuffers(file.get());
        // The handle shares nothing, so neither DeleteFileW below nor the caller's move could
        // succeed while it is open.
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
    // MOVEFILE_WRITE_THROUGH makes the call return only after the move has reached the disk, so no
    // separate step for the folder follows.
    return MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

void removeFile(const std::filesystem::path& file)
{
    DeleteFileW(file.c_str());
}

bool appendTo(const std::filesystem::path& file, std::string_view tail)
{
    // With FILE_APPEND_DATA and no general write access, each write goes to the end of the file.
    // OPEN_EXISTING makes a missing file an error.
    Handle handle(CreateFileW(file.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return handle.valid() && writeAll(handle.get(), tail) && handle.close();
}

// Writing is not shared: opening fails while another program has the file open for writing, and
// none can open it so until this object is gone. Readers, renames and deletion stay possible where
// the other side shares as well.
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
    // The empty value here is INVALID_HANDLE_VALUE, unlike in FileLock, where it is null.
    if (opened())
        CloseHandle(handle_);
}

bool InPlaceFile::opened() const
{
    return handle_ != INVALID_HANDLE_VALUE;
}

std::optional<FileStamp> InPlaceFile::stamp() const
{
    return fileops::stampOfHandle(handle_);
}

bool InPlaceFile::read(std::uint64_t size, std::string& out)
{
    out.resize(size);
    std::size_t done = 0;
    while (done < out.size()) {
        OVERLAPPED at{};
        // The 64-bit offset is split into halves: 5 GiB (0x140000000) becomes a low part of
        // 0x40000000 and a high part of 1.
        at.Offset = static_cast<DWORD>(done);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(done) >> 32);
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(handle_, out.data() + done, wanted, &got, &at)) {
            // With an explicit offset, reading at the end of the file fails with ERROR_HANDLE_EOF
            // instead of giving 0 bytes. Both mean that the file is shorter than asked, and what
            // was read is kept.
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
    // Enough space is already taken. Going on could set a smaller allocation, and one below the
    // end of the file would cut off content.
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

// Sets the end of the file directly, without moving a file pointer first.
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
        // The search pattern is only a first filter: Windows matches without regard to case and
        // also against short names, so each name is checked before it is deleted.
        if (isOurTemporaryFile(name, targetName))
            DeleteFileW((folder / name).c_str());
    } while (FindNextFileW(search, &found));
    // A search handle has its own closing call; CloseHandle does not fit it.
    FindClose(search);
}

} // namespace fileops

} // namespace quorvane
