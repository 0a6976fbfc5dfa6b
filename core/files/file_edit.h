#pragma once

// Safe read-edit-write of a file that other processes may read, write or append to meanwhile.
//
//   FileStamp / FileSnapshot / stampOf / readFile   (core/files/file_stamp.h)
//       identity of one state of a file; a whole-file read with one read() call.
//   FileLock                                        (core/files/file_lock.h)
//       advisory lock between processes, on ".<name>.qvlock" beside the file, or on a lock file
//       in a private folder of the user's for a file in a folder that is not ours.
//   EditResult editFile(path, edit, policy, known = nullptr, lockPlace = BesideFile)
//       Under the lock (at `lockPlace`): reads the file (or takes `known` when its stamp still matches and
//       isSettled(*known), or when the file still holds its bytes: proveContent), calls
//       `edit(current)`, where current is nothing for a missing file,
//       and writes what it returns (nothing returned: no write). Just before the new content
//       replaces the file, the file's stamp is compared with the one read. When another program
//       only appended meanwhile (same file, the old content a prefix of the new), its tail is
//       kept after the new content, as if it had appended just after our write; any other change
//       makes the edit run again on the new content (up to 100 times), so no change is lost. The
//       edit may throw; the file is then untouched and the exception passes on. `edit` must not
//       itself lock or edit the same file.
//   finalTarget(path), isOurTemporaryFile(name, targetName)
//
// Temporary files are ".<name>.qvtmp-XXXXXX" beside the file they replace; every write removes
// leftovers of that pattern (from a killed write) while it holds the lock.

#include "core/files/file_lock.h"
#include "core/files/file_stamp.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// Written in place: the file keeps its inode. Its new size is taken first, a failed write puts
// the old bytes back, and a kill between two calls leaves the old or the new text, except that
// a shorter text may be left followed by blank lines (see writeInPlace in file_edit.cpp).
enum class WritePolicy {
    // A symbolic link is followed and its final target replaced (the temporary file beside the
    // target). A file the user may not write is refused, never replaced. A writable file in a
    // folder that is not writable is written in place. Otherwise a temporary file is synced and
    // renamed over the file. (The settings file.)
    FollowLinks,
    // A symbolic link or a file with more than one hard link is written in place, so every link
    // keeps seeing it; otherwise a temporary file is renamed over it. (Wine's registry files, as
    // Wine saves them.)
    InPlaceWhenLinked,
};

enum class EditStatus {
    Unchanged, // the edit returned nothing: nothing written
    Written,
    Refused, // a file the user may not write (FollowLinks), or one that exists but cannot be read
             // as a regular file
    Failed,  // lock, read or write failed, a link on the way cannot be read, or the file kept
             // changing; the file is as it was
};

struct EditResult {
    EditStatus status = EditStatus::Failed;
    // The file as it is now, read or written, when the status is Unchanged or Written: callers
    // may keep it and pass it back as `known` while stampOf() still gives the same stamp.
    std::optional<FileSnapshot> file;
    // Unchanged on `known` instead: the stamp that proves it current now (no copy is made).
    std::optional<FileProof> knownProof;
    int attempts = 0; // how often the edit ran

    bool ok() const { return status == EditStatus::Unchanged || status == EditStatus::Written; }
};

using FileEdit = std::function<std::optional<std::string>(std::optional<std::string_view> current)>;

EditResult editFile(const std::filesystem::path& path, const FileEdit& edit, WritePolicy policy,
                    const FileSnapshot* known = nullptr, LockPlace lockPlace = LockPlace::BesideFile);

// The path with symbolic links followed to the final target (which may be missing); the path
// itself when it is no link. Nothing when a link on the way cannot be examined or read, or
// links lead on too long.
std::optional<std::filesystem::path> finalTarget(const std::filesystem::path& path);

// Whether the name is one of our temporary files for the file `targetName`.
bool isOurTemporaryFile(const std::filesystem::path& name, const std::filesystem::path& targetName);

} // namespace quorvane
