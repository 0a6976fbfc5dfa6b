/*
 * Takes the lock between processes and carries out the single steps of a file edit with Linux
 * system calls. New content reaches a file in one of two ways: writeTemporary fills and syncs a
 * file beside the target, appendTo may extend it and renameOver puts it in place; or InPlaceFile
 * changes the bytes behind one open descriptor, so the inode stays. These steps take no lock
 * themselves: the caller holds a FileLock around them, and removeLeftovers depends on that, since
 * it cannot tell a killed write's file from one still being written.
 */
#include "core/files/file_edit.h"
#include "core/files/file_lock.h"
#include "core/files/file_ops.h"
#include "core/files/file_stamp.h"
#include "core/files/posix_handles.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

// write() may take only part of the bytes, so the view is shortened by what was taken and the rest
// offered again: when 4 of 10 bytes are taken, the next call gets the last 6. Empty content
// succeeds without a call.
bool writeAll(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A bare file name has an empty parent path, which open() and realpath() refuse, so the current
// folder is named explicitly.
std::filesystem::path folderOf(const std::filesystem::path& file)
{
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// A rename survives a power cut only once the folder that holds the name is synced. No result is
// given, because the rename has already happened by then.
void syncFolder(const std::filesystem::path& folder)
{
    const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

// umask() tells the mask only by replacing it, so the old one is put back at once. With a mask of
// 022 the result is 0644.
mode_t modeForNewFile()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

FileLock::FileLock(const std::filesystem::path& target, LockPlace place, int timeoutMs)
{
    const std::filesystem::path folder = folderOf(target);
    std::optional<std::filesystem::path> lockFile;
    if (place == LockPlace::BesideFile) {
        lockFile = folder / fileops::lockFileName(target.filename());
    } else if (const std::optional<std::filesystem::path> privateFolder =
                   fileops::privateLockFolder(std::getenv("XDG_RUNTIME_DIR"), "/tmp")) {
        lockFile = fileops::privateLockFile(*privateFolder, target);
    }
    // O_NOFOLLOW refuses a symbolic link in the lock file's place, and O_NONBLOCK keeps open()
    // from waiting on a FIFO. Reading rights are enough for flock().
    if (lockFile)
        fd_ = ::open(lockFile->c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd_ >= 0) {
        // Something else in the lock file's place (a FIFO, a device) is refused: every process
        // must lock the same kind of thing, and locking it could wait on another's terms.
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    } else {
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd_ < 0)
        return;
    // The steady clock keeps the waiting time right when the system time is set meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        // The lock is tried before the deadline is looked at, so a timeout of 0 still makes one
        // attempt.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            locked_ = true;
            return;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(pause);
        // The pauses grow 200, 400, 800 and so on to 12800 microseconds, then stay at 20000: short
        // waits end quickly, long ones cost little.
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

FileLock::~FileLock()
{
    if (fd_ >= 0)
        ::close(fd_); // ends the flock
}

namespace fileops {

namespace {

// A real folder (no link) of the user's that no one else may write.
bool ownedAlone(const std::filesystem::path& folder)
{
    struct stat st {};
    // lstat() looks at the link itself, so a symbolic link to a suitable folder fails the S_ISDIR
    // test.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
           && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The result of mkdir() is not needed: the folder usually exists already, and the check afterwards
// decides in either case.
std::optional<std::filesystem::path> madeOwnedAlone(const std::filesystem::path& folder)
{
    ::mkdir(folder.c_str(), 0700);
    return ownedAlone(folder) ? std::optional(folder) : std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> privateLockFolder(const char* runtimeDir, const std::filesystem::path& tmp)
{
    struct stat st {};
    // The mode must be exactly 0700; with 0755 the folder under `tmp` is used. The same happens
    // when the subfolder here fails its own check.
    if (runtimeDir && runtimeDir[0] == '/' && ::lstat(runtimeDir, &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700)
        if (std::optional<std::filesystem::path> folder =
                madeOwnedAlone(std::filesystem::path(runtimeDir) / "quorvane"))
            return folder;
    return madeOwnedAlone(tmp / ("quorvane-" + std::to_string(::geteuid())));
}

std::optional<std::filesystem::path> privateLockFile(const std::filesystem::path& folder,
                                                     const std::filesystem::path& target)
{
    // Only the folder is resolved, so the target itself may be missing. Different spellings of one
    // folder give the same path and therefore the same lock file.
    char* real = ::realpath(folderOf(target).c_str(), nullptr);
    if (!real)
        return std::nullopt;
    const std::string path = std::string(real) + "/" + target.filename().string();
    std::free(real);
    // FNV-1a: two files that share a hash only share their lock.
    std::uint64_t hash = 0xcbf29ce484222325u;
    // Without the cast a byte above 127 would be sign-extended where char is signed, and builds
    // that differ in this would use different lock files.
    for (const char c : path)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    // Sixteen hexadecimal digits and the terminating null.
    char name[17];
    (void)std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return folder / (std::string(name) + "-" + target.filename().string() + ".qvlock");
}

bool mayWrite(const std::filesystem::path& file)
{
    return ::access(file.c_str(), W_OK) == 0;
}

// `temporary` is set as soon as the file exists, so after Failed it may name a file already
// removed; only Written makes it usable.
TempStatus writeTemporary(const std::filesystem::path& target, std::string_view content,
                          std::filesystem::path& temporary)
{
    std::string pattern = (folderOf(target) / temporaryPrefix(target.filename())).string() + "XXXXXX";
    Descriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return errno == EACCES || errno == EROFS || errno == EPERM ? TempStatus::FolderNotWritable : TempStatus::Failed;
    temporary = pattern;
    struct stat existing {};
    bool ok = true;
    if (::stat(target.c_str(), &existing) == 0) {
        // The file keeps its owner and mode, or is not replaced.
        if (::geteuid() == 0)
            ok = ::fchown(fd.get(), existing.st_uid, existing.st_gid) == 0;
        // The mode is set after the owner, because changing the owner may clear the set-user-ID
        // and set-group-ID bits.
        ok = ok && ::fchmod(fd.get(), existing.st_mode & 07777) == 0;
    } else {
        // mkostemp() creates the file with mode 0600, so a new file needs the usual mode set. Any
        // other stat() error fails the write: the target may exist with an owner and mode that
        // could not be read.
        ok = (errno == ENOENT || errno == ENOTDIR) && ::fchmod(fd.get(), modeForNewFile()) == 0;
    }
    // The content is synced before the caller renames, so that the target's name does not come to
    // stand for data not yet on disk.
    ok = ok && writeAll(fd.get(), content) && ::fsync(fd.get()) == 0;
    // close() stands first so that it also runs after an earlier failure, and its own error counts
    // too.
    ok = fd.close() && ok;
    if (!ok) {
        ::unlink(pattern.c_str());
        return TempStatus::Failed;
    }
    return TempStatus::Written;
}

// True means the new content is in place, even if syncing the folder failed.
bool renameOver(const std::filesystem::path& temporary, const std::filesystem::path& target)
{
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return false;
    syncFolder(folderOf(target));
    return true;
}

void removeFile(const std::filesystem::path& file)
{
    ::unlink(file.c_str());
}

// Without O_CREAT, a temporary file that has gone is an error and is not made anew with only the
// tail in it.
bool appendTo(const std::filesystem::path& file, std::string_view tail)
{
    Descriptor fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    return fd.get() >= 0 && writeAll(fd.get(), tail) && fd.close();
}

// Links are followed here on purpose: the file behind a symbolic link is the one to rewrite.
InPlaceFile::InPlaceFile(const std::filesystem::path& file)
    : fd_(::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY))
{
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd_);
        fd_ = -1;
    }
}

InPlaceFile::~InPlaceFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool InPlaceFile::opened() const
{
    return fd_ >= 0;
}

// Taken from the descriptor, so it describes the opened file even when the path names another one
// by now.
std::optional<FileStamp> InPlaceFile::stamp() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return std::nullopt;
    return fileops::stampOfStat(st);
}

bool InPlaceFile::read(std::uint64_t size, std::string& out)
{
    // The buffer gets the full size first and is cut to what was there: asked for 100 bytes of a
    // file of 60, it ends with 60.
    out.resize(size);
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return true;
}

// `size` must be above 0, as fallocate() refuses an empty range. A full disk gives false before
// any byte of the file has changed.
bool InPlaceFile::reserve(std::uint64_t size)
{
    for (;;) {
        if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0)
            return true;
        if (errno != EINTR)
            return errno == EOPNOTSUPP || errno == ENOSYS;
    }
}

bool InPlaceFile::writeAt(std::uint64_t offset, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure, since repeating it might never end.
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool InPlaceFile::resize(std::uint64_t size)
{
    for (;;) {
        if (::ftruncate(fd_, static_cast<off_t>(size)) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool InPlaceFile::sync()
{
    for (;;) {
        if (::fsync(fd_) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

void removeLeftovers(const std::filesystem::path& folder, const std::filesystem::path& targetName)
{
    FolderStream dir(folder.c_str());
    if (!dir)
        return;
    const std::string prefix = temporaryPrefix(targetName).native();
    while (const dirent* entry = dir.next()) {
        // The cheap prefix comparison spares building a path for every other name in the folder.
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0
            && isOurTemporaryFile(entry->d_name, targetName))
            ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
    }
}

} // namespace fileops

} // namespace quorvane
