#include "core/files/file_edit.h"

#include "core/files/file_lock.h"
#include "core/files/file_ops.h"

#include <system_error>

namespace quorvane {

namespace {

constexpr int maxAttempts = 100;

bool sameNameAndSize(const std::optional<FileStamp>& now, const FileStamp& before)
{
    return now && now->device == before.device && now->inode == before.inode && now->size == before.size
           && now->modified == before.modified;
}

// A rename changes the renamed file's change time; the result is ours when everything else
// still matches the temporary file it was.
std::optional<FileSnapshot> snapshotAfterRename(const std::filesystem::path& target, const FileStamp& temporary,
                                                std::string&& content, std::int64_t renamedAt)
{
    const std::optional<FileStamp> now = stampOf(target);
    if (!sameNameAndSize(now, temporary) || now->size != content.size())
        return std::nullopt;
    return FileSnapshot{*now, std::move(content), renamedAt};
}

bool stillAsRead(const std::filesystem::path& target, const std::optional<FileStamp>& read)
{
    const std::optional<FileStamp> now = stampOf(target);
    return read ? (now && *now == *read) : !now;
}

enum class WriteStatus { Written, Changed, Refused, Failed };

struct Write {
    WriteStatus status = WriteStatus::Failed;
    std::optional<FileSnapshot> file;
};

// Line breaks to fill `length` bytes after `text`. The files written here are line-based text
// (settings, Wine's registry files) whose readers pass over blank lines; the break is the text's
// own, in its code units (UTF-16 when it starts with a byte order mark).
std::string blankLines(std::string_view text, std::size_t length)
{
    const bool little = text.starts_with("\xFF\xFE"), big = text.starts_with("\xFE\xFF");
    const std::size_t step = (little || big) && text.size() % 2 == 0 && length % 2 == 0 ? 2 : 1;
    const auto unitOf = [&](char c) {
        return step == 1 ? std::string(1, c) : little ? std::string{c, '\0'} : std::string{'\0', c};
    };
    const auto uses = [&](const std::string& unit) {
        for (std::size_t at = 0; at + step <= text.size(); at += step)
            if (text.compare(at, step, unit) == 0)
                return true;
        return false;
    };
    const std::string lf = unitOf('\n'), cr = unitOf('\r');
    // After the last LF of a text, its lines end at CR: an LF after a text that ends in CR, or
    // knows only CR, would join them.
    const bool byCr = text.ends_with(cr) || (!text.ends_with(lf) && !uses(lf) && uses(cr));
    const std::string& unit = byCr ? cr : lf;
    std::string lines;
    lines.reserve(length);
    while (lines.size() + unit.size() <= length)
        lines += unit;
    return lines;
}

// Rewrites the file where it is, so that a failure, or a kill between two calls, leaves the old
// or the new text. A text at least as long as the old one: its space is taken first, then one
// write from the first changed byte puts it in place and sets the new size. A shorter text needs
// a write and a cut: the write puts the new text followed by blank lines over the old one, so
// that the one state between the two reads as the new text, and is synced before the cut, so
// that putting the old bytes back never needs space the cut gave away. A failed write puts the
// old bytes back.
Write writeInPlace(const std::filesystem::path& target, std::string&& content, const FileStamp& read,
                   std::string_view readContent)
{
    fileops::InPlaceFile file(target);
    if (!file.opened())
        return {WriteStatus::Failed, {}};
    const std::optional<FileStamp> before = file.stamp();
    if (!before)
        return {WriteStatus::Failed, {}};
    if (!(*before == read))
        return {WriteStatus::Changed, {}};
    // The old bytes are taken from the file, and must be the ones read: a change within one tick
    // of the file clock keeps the stamp.
    std::string old;
    if (!file.read(before->size, old))
        return {WriteStatus::Failed, {}};
    if (old != readContent)
        return {WriteStatus::Changed, {}};

    const std::int64_t writtenAt = fileClockNow();
    std::size_t from = 0;
    while (from < old.size() && from < content.size() && old[from] == content[from])
        ++from;
    bool written = false;
    if (content.size() >= old.size()) {
        if (!file.reserve(content.size()))
            return {WriteStatus::Failed, {}};
        std::size_t to = content.size();
        if (content.size() == old.size())
            while (to > from && content[to - 1] == old[to - 1])
                --to;
        written = file.writeAt(from, std::string_view(content).substr(from, to - from)) && file.sync();
    } else {
        std::string replacement = content.substr(from);
        replacement += blankLines(content, old.size() - content.size());
        written = file.writeAt(from, replacement) && file.sync() && file.resize(content.size());
        // Both states a crash can keep from here on read as the new text.
        if (written)
            (void)file.sync();
    }
    if (!written) {
        if (file.writeAt(from, std::string_view(old).substr(from)) && file.resize(old.size()))
            (void)file.sync();
        return {WriteStatus::Failed, {}};
    }
    const std::optional<FileStamp> after = file.stamp();
    if (after && after->size == content.size())
        return {WriteStatus::Written, FileSnapshot{*after, std::move(content), writtenAt}};
    return {WriteStatus::Written, {}};
}

// An outside program that only appended while the temporary file was being written and synced
// keeps its bytes: they follow ours, as if it had appended just after our write. Redoing the
// edit instead would start another sync, and a program that appends often would starve us.
bool carryAppendedTail(const std::filesystem::path& target, const std::filesystem::path& temporary,
                       std::string& content, std::optional<FileStamp>& read, std::string& original)
{
    FileSnapshot fresh;
    if (!read || readFile(target, fresh) != ReadStatus::Read || fresh.stamp.device != read->device
        || fresh.stamp.inode != read->inode || fresh.content.size() <= original.size()
        || fresh.content.compare(0, original.size(), original) != 0)
        return false;
    const std::string_view tail = std::string_view(fresh.content).substr(original.size());
    if (!fileops::appendTo(temporary, tail))
        return false;
    content += tail;
    read = fresh.stamp;
    original = std::move(fresh.content);
    return true;
}

Write replaceThroughTemporary(const std::filesystem::path& target, std::string&& content, std::optional<FileStamp> read,
                              std::string_view readContent, bool inPlaceWhenFolderLocked)
{
    std::filesystem::path temporary;
    const fileops::TempStatus made = fileops::writeTemporary(target, content, temporary);
    if (made == fileops::TempStatus::FolderNotWritable && inPlaceWhenFolderLocked && read)
        return writeInPlace(target, std::move(content), *read, readContent);
    if (made != fileops::TempStatus::Written)
        return {WriteStatus::Failed, {}};
    std::string original;
    for (int carried = 0; !stillAsRead(target, read); ++carried) {
        if (carried == 0)
            original = readContent;
        if (carried == 1000 || !carryAppendedTail(target, temporary, content, read, original)) {
            fileops::removeFile(temporary);
            return {WriteStatus::Changed, {}};
        }
    }
    const std::optional<FileStamp> temporaryStamp = stampOf(temporary);
    const std::int64_t renamedAt = fileClockNow();
    if (!temporaryStamp || !fileops::renameOver(temporary, target)) {
        fileops::removeFile(temporary);
        return {WriteStatus::Failed, {}};
    }
    return {WriteStatus::Written, snapshotAfterRename(target, *temporaryStamp, std::move(content), renamedAt)};
}

Write writeFollowingLinks(const std::filesystem::path& target, std::string&& content,
                          const std::optional<FileStamp>& read, std::string_view readContent)
{
    if (read && !fileops::mayWrite(target))
        return {WriteStatus::Refused, {}};
    return replaceThroughTemporary(target, std::move(content), read, readContent, true);
}

Write writeInPlaceWhenLinked(bool linked, const std::filesystem::path& target, std::string&& content,
                             const std::optional<FileStamp>& read, std::string_view readContent)
{
    const bool inPlace = read && (linked || read->links > 1);
    if (!inPlace)
        return replaceThroughTemporary(target, std::move(content), read, readContent, false);
    return writeInPlace(target, std::move(content), *read, readContent);
}

bool knownIsCurrent(const std::filesystem::path& target, const FileSnapshot& known)
{
    return isSettled(known) && stampOf(target) == known.stamp;
}

} // namespace

std::optional<std::filesystem::path> finalTarget(const std::filesystem::path& path)
{
    std::filesystem::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        const std::filesystem::file_type type = std::filesystem::symlink_status(current, error).type();
        if (type == std::filesystem::file_type::not_found)
            return current;
        // What cannot be examined may be a link: writing the path would replace it.
        if (error)
            return std::nullopt;
        if (type != std::filesystem::file_type::symlink)
            return current;
        const std::filesystem::path link = std::filesystem::read_symlink(current, error);
        if (error)
            return std::nullopt;
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
    return std::nullopt;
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
    return candidate.size() == prefix.size() + 6 && candidate.compare(0, prefix.size(), prefix) == 0;
}

EditResult editFile(const std::filesystem::path& path, const FileEdit& edit, WritePolicy policy,
                    const FileSnapshot* known, LockPlace lockPlace)
{
    EditResult result;
    const std::optional<std::filesystem::path> resolved = finalTarget(path);
    if (!resolved)
        return result;
    const std::filesystem::path& target = *resolved;
    const bool linked = target != path; // finalTarget gives the path itself when it is no link
    const FileLock lock(target, lockPlace);
    if (!lock.locked())
        return result;
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    fileops::removeLeftovers(folder, target.filename());

    while (result.attempts < maxAttempts) {
        ++result.attempts;
        FileSnapshot fresh;
        const FileSnapshot* current = &fresh;
        ReadStatus status = ReadStatus::Read;
        std::optional<FileProof> proof;
        if (known && knownIsCurrent(target, *known))
            proof = FileProof{known->stamp, known->readAt};
        else if (known)
            proof = proveContent(target, known->content);
        if (proof)
            current = known;
        else
            status = readFile(target, fresh);
        known = nullptr;
        if (status == ReadStatus::Failed) {
            result.status = EditStatus::Refused;
            return result;
        }
        const bool exists = status == ReadStatus::Read;
        std::optional<std::string> next =
            edit(exists ? std::optional<std::string_view>(current->content) : std::nullopt);
        if (!next) {
            result.status = EditStatus::Unchanged;
            if (exists && current == &fresh)
                result.file = std::move(fresh);
            else if (exists)
                result.knownProof = proof;
            return result;
        }
        const std::optional<FileStamp> read =
            exists ? std::optional<FileStamp>(proof ? proof->stamp : current->stamp) : std::nullopt;
        const std::string_view readContent = exists ? std::string_view(current->content) : std::string_view();
        Write write = policy == WritePolicy::FollowLinks
                          ? writeFollowingLinks(target, std::move(*next), read, readContent)
                          : writeInPlaceWhenLinked(linked, target, std::move(*next), read, readContent);
        switch (write.status) {
        case WriteStatus::Changed:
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
    result.status = EditStatus::Failed;
    return result;
}

} // namespace quorvane
