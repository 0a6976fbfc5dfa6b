#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace quorvane {

// What identifies one state of a file: when none of it differs, the content is taken to be the
// same. Linux: st_dev, st_ino, st_size, st_mtim, st_ctim (nanoseconds). Windows: volume serial,
// file index, size, last-write and change time (100 ns) of GetFileInformationByHandle(Ex).
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    std::uint64_t links = 0; // not part of the identity; the registry write policy needs it

    bool operator==(const FileStamp& other) const
    {
        return device == other.device && inode == other.inode && size == other.size && modified == other.modified
               && changed == other.changed;
    }
};

// The file's content and the stamp that belongs to it.
struct FileSnapshot {
    FileStamp stamp;
    std::string content;
    std::int64_t readAt = 0; // fileClockNow() before the content was read (or written)
};

// Now, in the units and epoch of FileStamp's times.
std::int64_t fileClockNow();

// Whether the stamp proves the content: file systems take times from a coarse clock, so a file
// changed twice within one tick can keep size and times. A snapshot whose file last changed
// well before it was read is safe: any later change shows in the stamp.
bool isSettled(const FileSnapshot& file);

// A stamp proved for content that is held elsewhere, and when the proof began.
struct FileProof {
    FileStamp stamp;
    std::int64_t readAt = 0;
};

// Whether the file holds exactly `content`: it is read a block at a time and compared, so that
// no copy of it is made (fresh memory for a copy costs more than the read). The stamp, checked
// before and after as readFile does, then belongs to that content.
std::optional<FileProof> proveContent(const std::filesystem::path& path, std::string_view content);

enum class ReadStatus { Read, Missing, Failed };

// The stamp of the file the path names (through symbolic links); nothing when it is missing
// or cannot be examined.
std::optional<FileStamp> stampOf(const std::filesystem::path& path);

// The whole file with one read() of the size fstat gives (looping only on short reads), and
// its stamp. The stamp is checked again after reading: a file that changed meanwhile is read
// again, so content and stamp always belong together. Missing: no such file; Failed: there is
// something that cannot be read as a regular file.
ReadStatus readFile(const std::filesystem::path& path, FileSnapshot& out);

// The file's bytes; nothing when it is missing, unreadable or larger than `largest` bytes (a
// sparse file may be larger than memory).
inline std::optional<std::string> readFileUpTo(const std::filesystem::path& path, std::uintmax_t largest)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > largest)
        return std::nullopt;
    FileSnapshot file;
    if (readFile(path, file) != ReadStatus::Read)
        return std::nullopt;
    return std::move(file.content);
}

// The first `bytes` bytes of a regular file (all of it when it is shorter); nothing when it is
// missing, unreadable or something else (a FIFO or a device is never waited on), or when a read
// fails, as one of /proc does once its process has gone. Never throws.
std::optional<std::string> readFileStart(const std::filesystem::path& path, std::size_t bytes);

} // namespace quorvane
