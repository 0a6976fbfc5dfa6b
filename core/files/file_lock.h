#pragma once

#include <filesystem>

namespace quorvane {

// An advisory lock that serialises the read-edit-write of one file between processes.
//
// The lock is not taken on the data file itself: a file that is replaced by renaming a new one
// over it would take a lock on the old inode with it. It is taken on a lock file of its own
// beside the data file, ".<name>.qvlock", which is created once and never removed (removing it
// would let two processes lock two different inodes). Linux: flock() on it, so the lock belongs
// to the open file and ends when the process dies; when the lock file cannot be created (a
// folder the user may not write) the folder itself is locked with flock(). Windows: LockFileEx
// on the lock file; when it cannot be created, on a byte far beyond the end of the data file
// (which then is written in place and never replaced).
//
// Within one process, do not hold two locks on the same file at once: the second waits for the
// first like another process would.
class FileLock {
public:
    // Waits up to `timeoutMs` for the lock of the file `target` (give the final target of a
    // symbolic link). locked() says whether it was acquired.
    explicit FileLock(const std::filesystem::path& target, int timeoutMs = 10000);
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
