#pragma once

#include <filesystem>

namespace quorvane {

// Where the lock file of a file lives.
enum class LockPlace {
    // ".<name>.qvlock" beside the file: for our own files (the settings file).
    BesideFile,
    // In a folder of the user's alone, outside the file's folder: for files in folders that are
    // not ours (a Wine prefix), which must not gain a file or a new date from us.
    PrivateFolder,
};

// An advisory lock that serialises the read-edit-write of one file between processes.
//
// The lock is not taken on the data file itself: a file that is replaced by renaming a new one
// over it would take a lock on the old inode with it. It is taken on a lock file of its own,
// which is created once and never removed (removing it would let two processes lock two
// different inodes). Beside the file it is ".<name>.qvlock". In a private folder it is named
// after the file's real path (a hash, then the name), in $XDG_RUNTIME_DIR/quorvane when that is
// a folder of the user's with mode 0700, else in /tmp/quorvane-<uid>; such a folder is used only
// while it is a real folder of the user's that no one else may write. Linux: flock() on it, so
// the lock belongs to the open file and ends when the process dies; when the lock file cannot be
// created (a folder the user may not write, no private folder) the file's folder itself is locked
// with flock(), which creates nothing. Windows: LockFileEx on the lock file beside the file; when
// it cannot be created, on a byte far beyond the end of the data file (which then is written in
// place and never replaced).
//
// Within one process, do not hold two locks on the same file at once: the second waits for the
// first like another process would.
class FileLock {
public:
    // Waits up to `timeoutMs` for the lock of the file `target` (give the final target of a
    // symbolic link). locked() says whether it was acquired.
    FileLock(const std::filesystem::path& target, LockPlace place, int timeoutMs = 10000);
    explicit FileLock(const std::filesystem::path& target, int timeoutMs = 10000)
        : FileLock(target, LockPlace::BesideFile, timeoutMs)
    {
    }
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool locked() const { return locked_; }

private:
    bool locked_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
    unsigned long long offset_ = 0;
#else
    int fd_ = -1;
#endif
};

} // namespace quorvane
