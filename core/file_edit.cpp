/*
 * Edits a file under a lock: reads it, hands the content to a callback and writes back what that
 * returns, starting over when the file changed in between. The stamp taken at the read travels
 * down to the write functions, which use it to notice such a change. Settings files are replaced
 * through a temporary file, or written in place when the folder is not writable. Registry files
 * are written in place when reached through a link or when they have several names. The outcome
 * comes back as a Write, which editFile turns into its result.
 */
#include "core/file_edit.h"

#include "core/file_lock.h"
#include "core/file_ops.h"

#include <system_error>

namespace quorvane {

namespace {

constexpr int maxAttempts = 100;

// A missing file never matches, and neither does a new file under the same name, as its inode
// differs.
bool sameNameAndSize(const std::optional<FileStamp>& now, const FileStamp& before)
{
    return now && now->device == before.device && now->inode == before.inode && now->size == before.size
        && now->modified == before.modified;
}

// A rename changes the renamed file's change time; the result is ours when everything else
// still matches the temporary file it was.
std::optional<FileSnapshot> snapshotAfterRename(const std::filesystem::path& target, const FileStamp& temporary,
                                                std::string&& content)
{
    const std::optional<FileStamp> now = stampOf(target);
    if (!sameNameAndSize(now, temporary) || now->size != content.size())
        return std::nullopt;
    return FileSnapshot{*now, std::move(content)};
}

// Absence counts as a state too: if there was no file at the read, one created since then is a
// change.
bool stillAsRead(const std::filesystem::path& target, const std::optional<FileStamp>& read)
{
    const std::optional<FileStamp> now = stampOf(target);
    return read ? (now && *now == *read) : !now;
}

// Changed asks editFile for another attempt; the other three end the edit.
enum class WriteStatus { Written, Changed, Refused, Failed };

struct Write {
    WriteStatus status = WriteStatus::Failed;
    std::optional<FileSnapshot> file;
};

Write writeInPlace(const std::filesystem::path& target, std::string&& content, const FileStamp& read)
{
    std::optional<FileStamp> written;
    switch (fileops::writeInPlace(target, content, read, written)) {
    case fileops::InPlaceStatus::Changed:
        return {WriteStatus::Changed, {}};
    case fileops::InPlaceStatus::Failed:
        return {WriteStatus::Failed, {}};
    case fileops::InPlaceStatus::Written:
        break;
    }
    // The snapshot is given only if the stamp's size fits the content. Otherwise the write still
    // counts, but the caller gets no snapshot to reuse.
    if (written && written->size == content.size())
        return {WriteStatus::Written, FileSnapshot{*written, std::move(content)}};
    return {WriteStatus::Written, {}};
}

Write replaceThroughTemporary(const std::filesystem::path& target, std::string&& content,
                              const std::optional<FileStamp>& read, bool inPlaceWhenFolderLocked)
{
    std::filesystem::path temporary;
    const fileops::TempStatus made = fileops::writeTemporary(target, content, temporary);
    // Writing in place needs an existing file whose stamp can be compared, so a new file in such a
    // folder fails instead.
    if (made == fileops::TempStatus::FolderNotWritable && inPlaceWhenFolderLocked && read)
        return writeInPlace(target, std::move(content), *read);
    if (made != fileops::TempStatus::Written)
        return {WriteStatus::Failed, {}};
    // Taken before the rename, because afterwards the temporary name is gone.
    const std::optional<FileStamp> temporaryStamp = stampOf(temporary);
    // Checked after the temporary file is complete, so a change made during that write is noticed.
    if (!stillAsRead(target, read)) {
        fileops::removeFile(temporary);
        return {WriteStatus::Changed, {}};
    }
    if (!temporaryStamp || !fileops::renameOver(temporary, target)) {
        fileops::removeFile(temporary);
        return {WriteStatus::Failed, {}};
    }
    return {WriteStatus::Written, snapshotAfterRename(target, *temporaryStamp, std::move(content))};
}

Write writeSettingsFile(const std::filesystem::path& target, std::string&& content,
                        const std::optional<FileStamp>& read)
{
    // On POSIX a rename depends on rights to the folder, not to the file, so the file's own
    // protection has to be asked for separately.
    if (read && !fileops::mayWrite(target))
        return {WriteStatus::Refused, {}};
    return replaceThroughTemporary(target, std::move(content), read, true);
}

Write writeRegistryFile(const std::filesystem::path& path, const std::filesystem::path& target,
                        std::string&& content, const std::optional<FileStamp>& read)
{
    std::error_code error;
    // A rename would give this name a new inode and leave the file's other hard links with the old
    // content. A file that does not exist yet has none, so it goes through a temporary file.
    const bool inPlace = read && (std::filesystem::is_symlink(path, error) || read->links > 1);
    if (!inPlace)
        return replaceThroughTemporary(target, std::move(content), read, false);
    return writeInPlace(target, std::move(content), *read);
}

} // namespace

std::filesystem::path finalTarget(const std::filesystem::path& path)
{
    std::filesystem::path current = path;
    std::error_code error;
    // The bound ends a circle of links. A relative link counts from the folder of the link itself:
    // /a/x pointing to ../b/y gives /a/../b/y.
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(current, error); ++hops) {
        const std::filesystem::path link = std::filesystem::read_symlink(current, error);
        if (error)
            break;
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
    return current;
}

namespace fileops {

std::filesystem::path temporaryPrefix(const std::filesystem::path& targetName)
{
    std::filesystem::path name(".");
    name += targetName;
    name += ".qvtmp-";
    return name;
}

std::filesystem::path lockFileName(const std::filesystem::path& targetName)
{
    std::filesystem::path name(".");
    name += targetName;
    name += ".qvlock";
    return name;
}

} // namespace fileops

bool isOurTemporaryFile(const std::filesystem::path& name, const std::filesystem::path& targetName)
{
    const std::filesystem::path prefixPath = fileops::temporaryPrefix(targetName);
    const auto& prefix = prefixPath.native();
    const auto& candidate = name.native();
    // Six characters must follow the prefix: for user.reg the prefix has 16, so a name of 22 such
    // as .user.reg.qvtmp-a1B2c3 matches.
    return candidate.size() == prefix.size() + 6 && candidate.compare(0, prefix.size(), prefix) == 0;
}

EditResult editFile(const std::filesystem::path& path, const FileEdit& edit, WritePolicy policy,
                    const FileSnapshot* known)
{
    EditResult result;
    const std::filesystem::path target = finalTarget(path);
    // The lock goes on the resolved target, so callers that reach one file through different links
    // meet at the same lock.
    const FileLock lock(target);
    if (!lock.locked())
        return result;
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // Done only with the lock held, when no other editor using this lock can still be working on
    // its temporary file.
    fileops::removeLeftovers(folder, target.filename());

    while (result.attempts < maxAttempts) {
        ++result.attempts;
        FileSnapshot current;
        ReadStatus status = ReadStatus::Failed;
        // An unchanged stamp saves reading the file; a missing file has no stamp and so goes to
        // readFile.
        if (known && stampOf(target) == known->stamp) {
            current = *known;
            status = ReadStatus::Read;
        } else {
            status = readFile(target, current);
        }
        // The caller's snapshot serves the first attempt only, so each retry reads the file
        // afresh.
        known = nullptr;
        if (status == ReadStatus::Failed) {
            result.status = EditStatus::Refused;
            return result;
        }
        const bool exists = status == ReadStatus::Read;
        // The callback runs once per attempt, up to 100 times, so it must work from the content it
        // is given. It gets nullopt when there is no file, which differs from an empty one.
        std::optional<std::string> next =
            edit(exists ? std::optional<std::string_view>(current.content) : std::nullopt);
        if (!next) {
            result.status = EditStatus::Unchanged;
            if (exists)
                result.file = std::move(current);
            return result;
        }
        const std::optional<FileStamp> read = exists ? std::optional<FileStamp>(current.stamp) : std::nullopt;
        Write write = policy == WritePolicy::SettingsFile ? writeSettingsFile(target, std::move(*next), read)
                                                         : writeRegistryFile(path, target, std::move(*next), read);
        switch (write.status) {
        case WriteStatus::Changed:
            // Goes on with the while loop, not the switch, and so repeats the read and the edit.
            continue;
        case WriteStatus::Refused:
            result.status = EditStatus::Refused;
            return result;
        case WriteStatus::Failed:
            result.status = EditStatus::Failed;
            return result;
        case WriteStatus::Written:
            result.status = EditStatus::Written;
            result.file = std::move(write.file);
            return result;
        }
    }
    // Reached when the file changed under each of the 100 attempts.
    result.status = EditStatus::Failed;
    return result;
}

} // namespace quorvane
