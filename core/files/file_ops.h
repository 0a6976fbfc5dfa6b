#pragma once

// The few platform file operations that editFile() is made of (file_ops_posix.cpp,
// file_ops_win32.cpp). Not for use elsewhere.

#include "core/files/file_stamp.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#ifndef _WIN32
struct stat;
#endif

namespace quorvane::fileops {

#ifdef _WIN32
// The stamp of an open file's HANDLE (file_stamp_win32.cpp).
std::optional<FileStamp> stampOfHandle(void* file);
#else
// The stamp of what fstat or stat gave (file_stamp_posix.cpp).
FileStamp stampOfStat(const struct stat& st);
#endif

// Whether the user may write the existing file (Linux: access W_OK; Windows: no read-only
// attribute).
bool mayWrite(const std::filesystem::path& file);

enum class TempStatus { Written, FolderNotWritable, Failed };

// Writes `content` to a new temporary file of ours beside `target` and syncs it. It takes the
// permissions (and, for root, the owner) of `target` when that exists, and fails when it cannot.
TempStatus writeTemporary(const std::filesystem::path& target, std::string_view content,
                          std::filesystem::path& temporary);

// Renames the temporary file over `target` and syncs the folder; false when the rename failed.
bool renameOver(const std::filesystem::path& temporary, const std::filesystem::path& target);

void removeFile(const std::filesystem::path& file);

// Appends to a file of ours (not synced: see carryAppendedTail).
bool appendTo(const std::filesystem::path& file, std::string_view tail);

// An existing file opened to be rewritten where it is, for a file that must keep its inode.
// Linux: opened without blocking, and only a regular file counts as opened.
class InPlaceFile {
public:
    explicit InPlaceFile(const std::filesystem::path& file);
    ~InPlaceFile();
    InPlaceFile(const InPlaceFile&) = delete;
    InPlaceFile& operator=(const InPlaceFile&) = delete;

    bool opened() const;
    std::optional<FileStamp> stamp() const;
    // The first `size` bytes (all of them, when the file holds no more).
    bool read(std::uint64_t size, std::string& out);
    // Takes the space for a file of `size` bytes without changing its size or content; also true
    // when the file system cannot reserve space ahead (a later write then finds out).
    bool reserve(std::uint64_t size);
    bool writeAt(std::uint64_t offset, std::string_view bytes);
    bool resize(std::uint64_t size);
    bool sync();

private:
#ifdef _WIN32
    void* handle_;
#else
    int fd_ = -1;
#endif
};

// Removes temporary files of ours for `targetName` left in `folder` by killed writes.
void removeLeftovers(const std::filesystem::path& folder, const std::filesystem::path& targetName);

// ".<name>.qvtmp-" (six random characters follow) and ".<name>.qvlock".
std::filesystem::path temporaryPrefix(const std::filesystem::path& targetName);
std::filesystem::path lockFileName(const std::filesystem::path& targetName);

#ifndef _WIN32
// The folder for lock files in LockPlace::PrivateFolder (file_lock.h), made when missing:
// <runtimeDir>/quorvane when `runtimeDir` (the value of $XDG_RUNTIME_DIR, may be null) is a real
// folder of the user's with mode 0700, else <tmp>/quorvane-<uid>. Nothing when neither is a real
// folder of the user's that no one else may write.
std::optional<std::filesystem::path> privateLockFolder(const char* runtimeDir, const std::filesystem::path& tmp);

// The lock file there for `target`: "<hash of the real path>-<name>.qvlock". Nothing when the
// target's folder cannot be resolved.
std::optional<std::filesystem::path> privateLockFile(const std::filesystem::path& folder,
                                                     const std::filesystem::path& target);
#endif

} // namespace quorvane::fileops
