#pragma once

// Owners of POSIX resources, closed when they go out of scope.

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace quorvane {

// An open file descriptor; -1 holds none.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : fd_(fd)
    {
    }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept
        : fd_(other.fd_)
    {
        other.fd_ = -1;
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes it now, if it is open.
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// An open folder stream (opendir); empty when the folder could not be opened.
class FolderStream {
public:
    explicit FolderStream(const char* folder)
        : dir_(::opendir(folder))
    {
    }
    ~FolderStream()
    {
        if (dir_)
            ::closedir(dir_);
    }
    FolderStream(const FolderStream&) = delete;
    FolderStream& operator=(const FolderStream&) = delete;
    explicit operator bool() const { return dir_ != nullptr; }
    DIR* get() const { return dir_; }
    // The next entry, or nullptr at the end.
    const dirent* next() { return ::readdir(dir_); }

private:
    DIR* dir_;
};

// readFileStart (file_stamp.h) of a file already open, read from where it stands: a file of /proc
// opened while its process ran reads as nothing once the process has gone, never an exception.
std::optional<std::string> readOpenFileStart(int fd, std::size_t bytes);

} // namespace quorvane
