// A preload library that fails one file-system call of a program on purpose and records every
// change the program makes to files, so that the states a crash could leave can be rebuilt.
//
// Only calls on paths under QUORVANE_FAULT_ROOT (and on descriptors opened there) count, and only
// after the program calls quorvane_fault_arm(): its own setup, the C library's start and the
// look for a running Wine server are not part of the write under test.
//
//   QUORVANE_FAULT_ROOT  folder whose files count
//   QUORVANE_FAULT_AT    number of the counted call that fails (0 or unset: none)
//   QUORVANE_FAULT_KIND  eio | enospc | eintr | short | kill
//   QUORVANE_FAULT_LOG   file the record goes to (opened when the library loads)
//   QUORVANE_FAULT_NOW   seconds since 1970 that CLOCK_REALTIME gives, so written times repeat
//
// The record has one line per effect, then one line per counted call, after the call:
//   create <path> <inode>      a new file (its content empty)
//   write <inode> <offset> <hex bytes>
//   size <inode> <bytes>       cut or extended
//   sync <inode>               fsync or fdatasync of a file
//   syncdir <path>             fsync of a folder
//   rename <from> <to>
//   unlink <path>
//   call <n> <name> <fits> <outcome>
// <fits> lists the faults that the call can meet (E=EIO, S=ENOSPC, I=EINTR, W=short write,
// K=kill); <outcome> is ok, error:<errno>, or the fault made: EIO, ENOSPC, EINTR, short.
// A kill is recorded as "call <n> <name> <fits> kill" before the process kills itself.

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// RTLD_NEXT finds the definition that comes after this library in the search order, which is how a
// wrapper reaches the C library's function. RTLD_DEFAULT could give back the wrapper itself, which
// would then call itself without end.
template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The static makes each wrapper look its function up once, on its first call. decltype takes the
// pointer type from the header's declaration, so the two cannot drift apart.
#define REAL(name) static const auto real_##name = real<decltype(&::name)>(#name)

enum class Kind { None, Eio, Enospc, Eintr, Short, Kill };

struct State {
    bool armed = false;
    // Above zero between begin() and end() of a counted call. Calls made in that time belong to
    // the counted one and get no number of their own.
    int depth = 0;
    std::string root;
    std::string cwd;
    long at = 0;
    Kind kind = Kind::None;
    // Raised before it is compared with `at`, so the first counted call is number 1 and an `at` of
    // 0 matches none.
    long count = 0;
    int log = -1;
    std::map<int, std::string> paths; // descriptors opened under the root
    // The descriptor behind each open folder stream, so that closedir() can also drop its entry in
    // `paths`.
    std::map<DIR*, int> folders;
};

// A local static is built on first use. Wrappers may be called from other libraries' start-up
// code, before a global object here would have been constructed.
State& state()
{
    static State s;
    return s;
}

// Skips this library's own write(), so that a line of the record never passes through begin() and
// end() itself.
ssize_t rawWrite(int fd, const void* data, size_t size)
{
    REAL(write);
    return real_write(fd, data, size);
}

// Each line goes out at once in a single write, with no buffer in the process, so the lines before
// a SIGKILL are already in the log. Without a log file this does nothing.
void record(const std::string& line)
{
    if (state().log < 0)
        return;
    const std::string text = line + "\n";
    (void)rawWrite(state().log, text.data(), text.size());
}

std::string hex(const void* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Paths in the record must not hold blanks: the scratch folders do not.
std::string absolute(int dirfd, const char* path)
{
    // An empty result stands for "cannot tell": a null path, or one relative to a folder
    // descriptor that is not in `paths`. underRoot() refuses it, so such a call does not count.
    if (!path)
        return {};
    std::string base;
    if (path[0] == '/')
        base = path;
    else if (dirfd == AT_FDCWD)
        base = state().cwd + "/" + path;
    else if (auto it = state().paths.find(dirfd); it != state().paths.end())
        base = it->second + "/" + path;
    else
        return {};
    // Works on the text alone and follows no symbolic links. With cwd /tmp/p, "./a/../b/" becomes
    // /tmp/p/b/ and then, without the last slash, /tmp/p/b. The slash must go because the root is
    // stored without one and the two are compared as text.
    std::string normal = std::filesystem::path(base).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

bool underRoot(const std::string& path)
{
    const std::string& root = state().root;
    // The slash test keeps out neighbours that merely share the prefix: with root /tmp/a, /tmp/a/x
    // is inside but /tmp/ab is not, its character at index 6 being 'b'.
    return !path.empty() && (path == root || (path.starts_with(root) && path[root.size()] == '/'));
}

// What begin() decided, handed on to end(). `fail` is set only on a counted call, and a wrapper
// that sees it must return the fault and not the real result.
struct Call {
    bool counted = false;
    long number = 0;
    const char* name = "";
    std::string fits;
    bool fail = false; // make the fault instead of the call
    Kind kind = Kind::None;
};

// Decides about one call: whether it counts, and whether it is the one that fails.
Call begin(const char* name, bool counts, const char* fits)
{
    Call call;
    State& s = state();
    // A call that does not count comes back with `counted` false, and end() then does nothing, so
    // wrappers can call both without asking.
    if (!s.armed || s.depth > 0 || !counts)
        return call;
    call.counted = true;
    call.number = ++s.count;
    call.name = name;
    call.fits = fits;
    // The number is used up even if the fault does not fit. With fault 3 of kind short and an
    // fsync ("ESK") as third call, there is no W to find, so the fsync runs as usual and no later
    // call fails instead.
    if (call.number == s.at) {
        const char letter = s.kind == Kind::Eio      ? 'E'
                            : s.kind == Kind::Enospc ? 'S'
                            : s.kind == Kind::Eintr  ? 'I'
                            : s.kind == Kind::Short  ? 'W'
                            : s.kind == Kind::Kill   ? 'K'
                                                     : '-';
        if (call.fits.find(letter) != std::string::npos) {
            call.fail = true;
            call.kind = s.kind;
        }
    }
    // The kill comes before the real call, so that call leaves no effect. Its line must be written
    // first, since nothing in the process runs after SIGKILL.
    if (call.fail && call.kind == Kind::Kill) {
        record("call " + std::to_string(call.number) + " " + name + " " + call.fits + " kill");
        ::kill(::getpid(), SIGKILL);
    }
    // Paired with the decrement in end(). A wrapper that returned without calling end() would
    // leave the depth raised, and no later call would count.
    ++s.depth;
    return call;
}

int faultErrno(Kind kind)
{
    return kind == Kind::Enospc ? ENOSPC : kind == Kind::Eintr ? EINTR : EIO;
}

const char* faultName(Kind kind)
{
    return kind == Kind::Enospc ? "ENOSPC" : kind == Kind::Eintr ? "EINTR" : kind == Kind::Short ? "short" : "EIO";
}

// Closes what begin() opened and writes the call line, after any effect line the wrapper has
// recorded. A stat of a file that does not exist, for example, gives the outcome error:2 (ENOENT).
void end(const Call& call, bool ok, int error)
{
    if (!call.counted)
        return;
    --state().depth;
    std::string outcome = call.fail ? faultName(call.kind) : ok ? "ok" : "error:" + std::to_string(error);
    record("call " + std::to_string(call.number) + " " + call.name + " " + call.fits + " " + outcome);
    // Set last, because writing the record can change errno. The program must see the value of the
    // real call or of the fault. For the same reason, wrappers that record an effect save errno
    // right after the real call.
    errno = error;
}

// Files are named by inode in the record because a rename changes the path but not the inode. The
// raw system call keeps this out of the fstat() wrapper.
std::string inodeOf(int fd)
{
    struct stat st {};
    if (::syscall(SYS_fstat, fd, &st) != 0)
        return "0";
    return std::to_string(st.st_ino);
}

// Does not follow a symbolic link, so a dangling link counts as existing.
bool exists(const std::string& path)
{
    struct stat st {};
    return ::syscall(SYS_newfstatat, AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool tracked(int fd)
{
    return state().paths.count(fd) != 0;
}

// All the open variants end here. ENOSPC fits only when the call may create a file.
int openCommon(const char* name, int dirfd, const char* path, int flags, mode_t mode,
               int (*call)(int, const char*, int, mode_t))
{
    const std::string full = absolute(dirfd, path);
    const bool counts = underRoot(full);
    const bool creates = (flags & O_CREAT) != 0;
    // Has to be asked before the call: afterwards a file made by O_CREAT looks no different from
    // one that was there already.
    const bool existed = counts && exists(full);
    const Call c = begin(name, counts, creates ? "ESIK" : "EIK");
    if (c.fail) {
        end(c, false, faultErrno(c.kind));
        return -1;
    }
    const int fd = call(dirfd, path, flags, mode);
    const int error = errno;
    if (fd >= 0 && !counts)
        state().paths.erase(fd); // a number once used under the root, closed inside the C library
    if (fd >= 0 && counts) {
        state().paths[fd] = full;
        // A new file is empty anyway, so O_TRUNC needs a size line only for a file that existed,
        // and only if it was opened for writing.
        if (!existed && creates)
            record("create " + full + " " + inodeOf(fd));
        else if ((flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY)
            record("size " + inodeOf(fd) + " 0");
    }
    end(c, fd >= 0, error);
    return fd;
}

int realOpenat(int dirfd, const char* path, int flags, mode_t mode)
{
    REAL(openat);
    return real_openat(dirfd, path, flags, mode);
}

mode_t modeArgument(int flags, va_list args)
{
    // The third argument may be read only if the caller passed one, which the flags tell.
    // O_TMPFILE shares bits with O_DIRECTORY, so all of its bits are compared; otherwise a plain
    // folder open would read an argument that is not there.
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// An unset or unknown kind gives None: calls are still counted and recorded, but none fails. Such
// a run shows how many calls there are and which faults fit each.
Kind kindFrom(const char* text)
{
    if (!text)
        return Kind::None;
    const std::string k = text;
    return k == "eio"      ? Kind::Eio
           : k == "enospc" ? Kind::Enospc
           : k == "eintr"  ? Kind::Eintr
           : k == "short"  ? Kind::Short
           : k == "kill"   ? Kind::Kill
                           : Kind::None;
}

// The log is opened at load time, so it stays writable when the program later changes its folder
// or gives up its user id, as fault_driver does with --as-nobody.
__attribute__((constructor)) void load()
{
    State& s = state();
    if (const char* log = std::getenv("QUORVANE_FAULT_LOG"))
        s.log = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
}

} // namespace

extern "C" {

// Found by name through dlsym(), hence the C linkage and default visibility. Without
// QUORVANE_FAULT_ROOT it returns unarmed, and nothing is counted.
__attribute__((visibility("default"))) void quorvane_fault_arm()
{
    State& s = state();
    const char* root = std::getenv("QUORVANE_FAULT_ROOT");
    if (!root)
        return;
    s.root = std::filesystem::path(root).lexically_normal().string();
    while (s.root.size() > 1 && s.root.back() == '/')
        s.root.pop_back();
    char cwd[4096];
    // Relative paths are resolved against this folder from now on, so the program has to make its
    // chdir() before arming.
    s.cwd = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    const char* at = std::getenv("QUORVANE_FAULT_AT");
    s.at = at ? std::atol(at) : 0;
    s.kind = kindFrom(std::getenv("QUORVANE_FAULT_KIND"));
    s.armed = true;
}

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openCommon("open", AT_FDCWD, path, flags, mode, realOpenat);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openCommon("open", AT_FDCWD, path, flags, mode, realOpenat);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openCommon("openat", dirfd, path, flags, mode, realOpenat);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openCommon("openat", dirfd, path, flags, mode, realOpenat);
}

// The C library's fortified headers turn an open() without a mode into this call, so it needs a
// wrapper of its own.
int __open_2(const char* path, int flags)
{
    return openCommon("open", AT_FDCWD, path, flags, 0, realOpenat);
}

int __open64_2(const char* path, int flags)
{
    return openCommon("open", AT_FDCWD, path, flags, 0, realOpenat);
}

static int mkostempCommon(const char* name, char* pattern, int flags, int (*call)(char*, int))
{
    const std::string full = absolute(AT_FDCWD, pattern);
    const Call c = begin(name, underRoot(full), "ESIK");
    if (c.fail) {
        end(c, false, faultErrno(c.kind));
        return -1;
    }
    const int fd = call(pattern, flags);
    const int error = errno;
    if (fd >= 0 && c.counted) {
        // The call replaces the XXXXXX in the caller's buffer, so the real name is known only now.
        // The path taken earlier served to find out whether the folder lies under the root.
        const std::string made = absolute(AT_FDCWD, pattern);
        state().paths[fd] = made;
        record("create " + made + " " + inodeOf(fd));
    }
    end(c, fd >= 0, error);
    return fd;
}

int mkostemp(char* pattern, int flags)
{
    REAL(mkostemp);
    return mkostempCommon("mkostemp", pattern, flags, real_mkostemp);
}

int mkostemp64(char* pattern, int flags)
{
    REAL(mkostemp);
    return mkostempCommon("mkostemp", pattern, flags, real_mkostemp);
}

int close(int fd)
{
    REAL(close);
    // Looked up before the entry is erased. The entry has to go even if a fault is made, since the
    // system may give the same number to an unrelated file next.
    const Call c = begin("close", tracked(fd), "EIK");
    state().paths.erase(fd);
    const int result = real_close(fd); // Linux closes the descriptor whatever close() reports
    if (c.fail) {
        end(c, false, faultErrno(c.kind));
        return -1;
    }
    end(c, result == 0, errno);
    return result;
}

ssize_t read(int fd, void* buffer, size_t size)
{
    REAL(read);
    const Call c = begin("read", tracked(fd), "EIK");
    if (c.fail) {
        end(c, false, faultErrno(c.kind));
        return -1;
    }
    const ssize_t n = real_read(fd, buffer, size);
    end(c, n >= 0, errno);
    return n;
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset)
{
    REAL(pread);
    const Call c = begin("pread", tracked(fd), "EIK");
    if (c.fail) {
        end(c, false, faultErrno(c.kind));
        return -1;
    }
    const ssize_t n = real_pread(fd, buffer, size, offset);
    end(c, n >= 0, errno);
    return n;
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset)
{
    return pread(fd, buffer, size, offset);
}

ssize_t write(int fd, const void* data, size_t size)
{
    REAL(write);
    // A short write needs two bytes or more, as half of one is none.
    const Call c = begin("write", tracked(fd), size >= 2 ? "ESIWK" : "ESIK");
    if (c.fail && c.kind != Kind::Short) {
        end(c, false, faultErrno(c.kind));
        return -1;
    }
    // A short write really writes the first half, 3 bytes of 7, and returns that count as a
    // success. The record then holds just the bytes that reached the file.
    const ssize_t n = real_write(fd, data, c.fail ? size / 2 : size);
    const int error = errno;
    if (n > 0 && c.counted) {
        // The position after the write less the bytes written gives the start: at 12 after 5
        // bytes, the write began at 7. This also holds for O_APPEND, where the position before the
        // write would not tell.
        const off_t endAt = ::lseek(fd, 0, SEEK_CUR);
        record("write " + inodeOf(fd) + " " + std::to_string(endAt - n) + " " + hex(data, static_cast<size_t>(n)));
    }
    end(c, n >= 0, error);
    return n;
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    REAL(pwrite);
    const Call c = begin("pwrite", tracked(fd), size >= 2 ? "ESIWK" : "ESIK");
    if (c.fail && c.kind != Kind::Short) {
        end(c, false, faultErrno(c.kind));
        return -1;
    }
    const ssize_t n = real_pwrite(fd, data, c.fail ? size / 2 : size, offset);
    const int error = errno;
    // pwrite() does not move the file position, so the offset comes from the argument.
    if (n > 0 && c.counted)
        record("write " + inodeOf(fd) + " " + std::to_string(offset) + " " + hex(data, static_cast<size_t>(n)));
    end(c, n >= 0, error);
    return n;
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset)
{
    return pwrite(fd, data, size, offset);
}

static int syncCommon(const char* name, int fd, int (*call)(int))
{
    const Call c = begin(name, tracked(fd), "ESK");
    // A failed sync does not reach the real call and leaves no sync line, so the record does not
    // show the data as synced.
    if (c.fail) {
        end(c, false, faultErrno(c.kind));
        return -1;
    }
    const int result = call(fd);
    const int error = errno;
    if (result == 0 && c.counted) {
        struct stat st {};
        ::syscall(SYS_fstat, fd, &st);
        // The descriptor may be a folder's. That is recorded by path, to match the paths in the
        // create, rename and unlink lines.
        record(S_ISDIR(st.st_mode) ? "syncdir " + state().paths[fd] : "sync " + inodeOf(fd));
    }
    end(c, result == 0, error);
    return result;
}

int fsync(int fd)
{
    REAL(fsync);
    return syncCommon("fsync", fd, real_fsync);
}

int fdatasync(int fd)
{
    REAL(fdatasync);
    return syncCommon("fdatasync", fd, real_fdatasync);
}

int ftruncate(int fd, off_t size)
{
    REAL(ftruncate);
    const Call c = begin("ftruncate", tracked(fd), "EIK");
    if (c.fail) {
        end(c, false, faultErrno(c.kind));
        return -1;
    }
    const int result = real_ftruncate(fd, size);
    const int error = errno;
    if (result == 0 && c.counted)
        record("size " + inodeOf(fd) + " " + std::to_string(size));
    end(c, result == 0, error);
    return result;
}

int ftruncate64(int fd, off_t size)
{
    return ftruncate(fd, size);
}

int fallocate(int fd, int mode, off_t offset, off_t length)
{
    REAL(fallocate);
    const Call c = begin("fallocate", tracked(fd), "ESIK");
    if (c.fail) {
        end(c, false, faultErrno(c.kind));
        return -1;
    }
    struct stat before {};
    ::syscall(SYS_fstat, fd, &before);
    const int result = real_fallocate(fd, mode, offset, length);
    const int error = errno;
    // Only growth changes the size. For a file of 100 bytes, a range ending at 50 records nothing,
    // one ending at 150 records size 150. The old size must therefore be read before the call.
    if (result == 0 && c.counted && !(mode & FALLOC_FL_KEEP_SIZE) && offset + length > before.st_size)
        record("size " + inodeOf(fd) + " " + std::to_string(offset + length));
    end(c, result == 0, error);
    return result;
}

int fallocate64(int fd, int mode, off_t offset, off_t length)
{
    return fallocate(fd, mode, offset, length);
}

// A change of mode or owner leaves only its call line, with no effect line.
int fchmod(int fd, mode_t mode)
{
    REAL(fchmod);
    const Call c = begin("fchmod", tracked(fd), "EK");
    if (c.fail) {
        end(c, false, faultErrno(c.kind));
        return -1;
    }
    const int result = real_fchmod(fd, mode);
    end(c, result == 0, errno);
    return result;
}

int fchown(int fd, uid_t owner, gid_t group)
{
    REAL(fchown);
    const Call c = begin("fchown", tracked(fd), "EK");
    if (c.fail) {
        end(c, false, faultErrno(c.kind));
        return -1;
    }
    const int result = real_fchown(fd, owner, group);
    end(c, result == 0, errno);
    return result;
}

int flock(int fd, int operation)
{
    REAL(flock);
    const Call c = begin("flock", tracked(fd), "EIK");
    if (c.fail) {
        end(c, false, faultErrno(c.kind));
        return -1;
    }
    const int result = real_flock(fd, operation);
    end(c, result == 0, errno);
    return result;
}

int fstat(int fd, struct stat* st)
{
    REAL(fstat);
    const Call c = begin("fstat", tracked(fd), "EK");
    if (c.fail) {
        end(c, false, faultErrno(c.kind));
        return -1;
    }
    const int result = real_fstat(fd, st);
    end(c, result == 0, errno);
    return result;
}

// The cast relies on both structures having the same layout, as they do on 64-bit Linux.
int fstat64(int fd, struct stat64* st)
{
    return fstat(fd, reinterpret_cast<struct stat*>(st));
}

// Serves the whole stat family through fstatat(): flags of 0 follow a symbolic link,
// AT_SYMLINK_NOFOLLOW gives lstat().
static int statCommon(const char* name, int dirfd, const char* path, struct stat* st, int flags)
{
    const Call c = begin(name, underRoot(absolute(dirfd, path)), "EK");
    if (c.fail) {
        end(c, false, faultErrno(c.kind));
        return -1;
    }
    REAL(fstatat);
    const int result = real_fstatat(dirfd, path, st, flags);
    end(c, result == 0, errno);
    return result;
}

int stat(const char* path, struct stat* st)
{
    return statCommon("stat", AT_FDCWD, path, st, 0);
}

int stat64(const char* path, struct stat64* st)
{
    return statCommon("stat", AT_FDCWD, path, reinterpret_cast<struct stat*>(st), 0);
}

int lstat(const char* path, struct stat* st)
{
    return statCommon("lstat", AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW);
}

int lstat64(const char* path, struct stat64* st)
{
    return statCommon("lstat", AT_FDCWD, path, reinterpret_cast<struct stat*>(st), AT_SYMLINK_NOFOLLOW);
}

int fstatat(int dirfd, const char* path, struct stat* st, int flags)
{
    return statCommon("fstatat", dirfd, path, st, flags);
}

int fstatat64(int dirfd, const char* path, struct stat64* st, int flags)
{
    return statCommon("fstatat", dirfd, path, reinterpret_cast<struct stat*>(st), flags);
}

int access(const char* path, int mode)
{
    REAL(access);
    const Call c = begin("access", underRoot(absolute(AT_FDCWD, path)), "EK");
    if (c.fail) {
        end(c, false, faultErrno(c.kind));
        return -1;
    }
    const int result = real_access(path, mode);
    end(c, result == 0, errno);
    return result;
}

ssize_t readlink(const char* path, char* buffer, size_t size)
{
    REAL(readlink);
    const Call c = begin("readlink", underRoot(absolute(AT_FDCWD, path)), "EK");
    if (c.fail) {
        end(c, false, faultErrno(c.kind));
        return -1;
    }
    const ssize_t n = real_readlink(path, buffer, size);
    end(c, n >= 0, errno);
    return n;
}

static int renameCommon(const char* name, int fromDir, const char* from, int toDir, const char* to,
                        const std::function<int()>& call)
{
    const std::string source = absolute(fromDir, from), target = absolute(toDir, to);
    // One end under the root is enough, so moves into and out of the folder count too.
    const Call c = begin(name, underRoot(source) || underRoot(target), "ESK");
    if (c.fail) {
        end(c, false, faultErrno(c.kind));
        return -1;
    }
    const int result = call();
    const int error = errno;
    if (result == 0 && c.counted)
        record("rename " + source + " " + target);
    end(c, result == 0, error);
    return result;
}

int rename(const char* from, const char* to)
{
    REAL(rename);
    return renameCommon("rename", AT_FDCWD, from, AT_FDCWD, to, [&] { return real_rename(from, to); });
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    REAL(renameat);
    return renameCommon("renameat", fromDir, from, toDir, to, [&] { return real_renameat(fromDir, from, toDir, to); });
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    REAL(renameat2);
    return renameCommon("renameat2", fromDir, from, toDir, to,
                        [&] { return real_renameat2(fromDir, from, toDir, to, flags); });
}

static int unlinkCommon(const char* name, int dirfd, const char* path, const std::function<int()>& call)
{
    const std::string full = absolute(dirfd, path);
    const Call c = begin(name, underRoot(full), "EK");
    if (c.fail) {
        end(c, false, faultErrno(c.kind));
        return -1;
    }
    const int result = call();
    const int error = errno;
    if (result == 0 && c.counted)
        record("unlink " + full);
    end(c, result == 0, error);
    return result;
}

int unlink(const char* path)
{
    REAL(unlink);
    return unlinkCommon("unlink", AT_FDCWD, path, [&] { return real_unlink(path); });
}

int unlinkat(int dirfd, const char* path, int flags)
{
    REAL(unlinkat);
    return unlinkCommon("unlinkat", dirfd, path, [&] { return real_unlinkat(dirfd, path, flags); });
}

DIR* opendir(const char* path)
{
    REAL(opendir);
    const std::string full = absolute(AT_FDCWD, path);
    const Call c = begin("opendir", underRoot(full), "EK");
    if (c.fail) {
        end(c, false, faultErrno(c.kind));
        return nullptr;
    }
    DIR* dir = real_opendir(path);
    const int error = errno;
    if (dir && c.counted) {
        // Registered like an opened file, so that openat() or unlinkat() relative to this folder's
        // descriptor can be resolved by absolute().
        state().paths[::dirfd(dir)] = full;
        state().folders[dir] = ::dirfd(dir);
    }
    end(c, dir != nullptr, error);
    return dir;
}

struct dirent* readdir(DIR* dir)
{
    REAL(readdir);
    const Call c = begin("readdir", state().folders.count(dir) != 0, "EK");
    if (c.fail) {
        end(c, false, faultErrno(c.kind));
        return nullptr;
    }
    // readdir() returns null both at the end of the folder and on an error, and only errno tells
    // them apart. Cleared first, it is still 0 at the end, which is then recorded as ok.
    errno = 0;
    struct dirent* entry = real_readdir(dir);
    end(c, entry || errno == 0, errno);
    return entry;
}

struct dirent64* readdir64(DIR* dir)
{
    return reinterpret_cast<struct dirent64*>(readdir(dir));
}

// Not counted, so it cannot fail on purpose. Both entries are dropped because a later stream may
// get the same address or descriptor number.
int closedir(DIR* dir)
{
    REAL(closedir);
    if (auto it = state().folders.find(dir); it != state().folders.end()) {
        state().paths.erase(it->second);
        state().folders.erase(it);
    }
    return real_closedir(dir);
}

int clock_gettime(clockid_t clock, struct timespec* now)
{
    REAL(clock_gettime);
    static const char* fixed = std::getenv("QUORVANE_FAULT_NOW");
    // Other clocks keep running, so waits measured on the monotonic clock still end. Before
    // arming, the real time is given.
    if (fixed && clock == CLOCK_REALTIME && state().armed) {
        now->tv_sec = std::atol(fixed);
        now->tv_nsec = 0;
        return 0;
    }
    return real_clock_gettime(clock, now);
}

} // extern "C"
