/*
 * Runs whole-file edits against real files in a scratch folder and checks what is left on disk. A
 * test puts a file there, then hands editFile a callback that gets the current bytes, or nothing
 * for a missing file, and answers with the new text, or nothing to leave the file alone. The
 * returned status, the text read back and the file's stamp are then compared, so a result that
 * merely claims success is caught. The POSIX part also forks a rival lock holder and repeats edits
 * as another user, while Windows checks its read-only attribute instead.
 */
#include "support/atomic_file.h"
#include "core/files/file_edit.h"
#include "core/files/file_lock.h"
#include "core/files/file_ops.h"
#include "support/other_user.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

// Inside this namespace the fixture hides quorvane::FileEdit, so the callback type has to be
// written with its qualifier, as appendLine does.
class FileEdit : public tests::ScratchFolder {};

// Builds an edit that adds one line at the end. A missing file counts as empty, so "a" gives "a\n"
// there and "old\na\n" on a file holding "old\n". The line is captured by value because the
// returned edit outlives the parameter.
quorvane::FileEdit appendLine(const std::string& line)
{
    return [line](std::optional<std::string_view> current) {
        return std::optional<std::string>(std::string(current.value_or("")) + line + "\n");
    };
}

TEST_F(FileEdit, ReadGivesContentAndStampTogether)
{
    const fs::path path = folder / "f";
    FileSnapshot file;
    EXPECT_EQ(readFile(path, file), ReadStatus::Missing);
    // A folder exists but has no bytes to read, so it must be told apart from a file that is not
    // there.
    EXPECT_EQ(readFile(folder, file), ReadStatus::Failed);
    put(path, std::string(100000, 'x'));
    ASSERT_EQ(readFile(path, file), ReadStatus::Read);
    EXPECT_EQ(file.content.size(), 100000u);
    EXPECT_EQ(file.stamp, stampOf(path));
}

// The edit runs again on the file as another program left it: nothing of theirs is lost. What
// another program only appended meanwhile follows our write, as if appended just after it.
TEST_F(FileEdit, ChangeDuringTheEditIsNotLost)
{
    const fs::path path = folder / "f";
    for (const bool appendOnly : {false, true}) {
        put(path, "first\n");
        int calls = 0;
        const EditResult result = editFile(
            path,
            [&](std::optional<std::string_view> current) {
                // The callback plays the other program: it changes the file after its text was
                // handed over and before the answer is written. It does so on the first call only,
                // so a second attempt finds the file at rest.
                if (++calls == 1)
                    put(path, appendOnly ? "first\noutside\n" : "changed\n");
                return std::optional<std::string>(std::string(current.value_or("")) + "ours\n");
            },
            WritePolicy::FollowLinks);
        EXPECT_EQ(result.status, EditStatus::Written);
        // Appending leaves the "first\n" the edit saw intact, so its answer stands and "outside\n"
        // is carried over behind it in one attempt. "changed\n" replaces what the edit saw, so the
        // answer is dropped and the second call works on "changed\n".
        EXPECT_EQ(result.attempts, appendOnly ? 1 : 2);
        EXPECT_EQ(content(path), appendOnly ? "first\nours\noutside\n" : "changed\nours\n");
        ASSERT_TRUE(result.file);
        // The returned snapshot must match the disk, including a tail that the callback never saw,
        // not just the text the callback answered with.
        EXPECT_EQ(result.file->content, content(path));
        EXPECT_EQ(result.file->stamp, stampOf(path)) << "the written file can be reused";
    }
}

// A snapshot read a moment ago proves nothing by its stamp (a change within one tick of the file
// clock keeps it): the edit runs on it only while the file holds the same bytes.
TEST_F(FileEdit, AKnownSnapshotIsTakenOnlyWhileTheFileHoldsItsBytes)
{
    const fs::path path = folder / "f";
    // The second text has the same 11 bytes in length as the first and differs only in case, so
    // comparing sizes would not be enough. The third is one byte longer.
    struct Case {
        const char* now; // what the file holds when the edit runs
        bool onKnown;
    } cases[] = {{"same bytes\n", true}, {"SAME BYTES\n", false}, {"other size\n\n", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        put(path, "same bytes\n");
        FileSnapshot known;
        ASSERT_EQ(readFile(path, known), ReadStatus::Read);
        // The first case writes identical bytes again: the snapshot must be accepted for its
        // content, even if this write moved the stamp.
        put(path, c.now);
        std::string seen;
        bool sawKnown = false;
        const EditResult result = editFile(
            path,
            [&](std::optional<std::string_view> current) {
                seen = std::string(current.value_or(""));
                // Equal text would not show where it came from. The same address does: the
                // callback was given the snapshot's own buffer and not a fresh read.
                sawKnown = current && current->data() == known.content.data();
                return std::optional<std::string>();
            },
            WritePolicy::FollowLinks, &known);
        EXPECT_EQ(result.status, EditStatus::Unchanged);
        EXPECT_EQ(seen, c.now);
        EXPECT_EQ(sawKnown, c.onKnown);
        // Just one of the two is set. An accepted snapshot yields a proof with the current stamp,
        // as the caller already holds the content; otherwise the freshly read file is returned.
        EXPECT_EQ(result.knownProof.has_value(), c.onKnown);
        EXPECT_EQ(result.file.has_value(), !c.onKnown);
        if (result.knownProof) {
            EXPECT_EQ(result.knownProof->stamp, stampOf(path));
        }
    }
}

TEST_F(FileEdit, NothingToChangeWritesNothingAndAnUnreadableFileIsRefused)
{
    const fs::path path = folder / "f";
    // Answering nothing is different from answering an empty text: it asks for no write at all, so
    // a missing file must not come into being.
    const auto nothing = [](std::optional<std::string_view>) { return std::optional<std::string>(); };
    EXPECT_EQ(editFile(path, nothing, WritePolicy::FollowLinks).status, EditStatus::Unchanged);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(editFile(path, appendLine("a"), WritePolicy::FollowLinks).status, EditStatus::Written);
    EXPECT_EQ(content(path), "a\n");
    fs::create_directory(folder / "dir");
    EXPECT_EQ(editFile(folder / "dir", appendLine("a"), WritePolicy::FollowLinks).status, EditStatus::Refused);
    EXPECT_TRUE(fs::is_directory(folder / "dir"));
}

TEST_F(FileEdit, LeftoversOfKilledWritesAreRemovedOnlyWhenOurs)
{
    const fs::path path = folder / "Quorvane.ini";
    const std::vector<std::string> ours = {".Quorvane.ini.qvtmp-a1B2c3", ".Quorvane.ini.qvtmp-zzzzzz"};
    // Each name misses the pattern in one way: five characters at the end where six are needed,
    // another file's name, no leading dot, and the lock file's ending.
    const std::vector<std::string> others = {".Quorvane.ini.qvtmp-short", ".other.ini.qvtmp-a1B2c3",
                                             "Quorvane.ini.qvtmp-a1B2c3", ".Quorvane.ini.qvlock"};
    for (const auto& name : ours)
        put(folder / name, "left over");
    for (const auto& name : others)
        put(folder / name, "not ours");
    // A single successful edit of the file is what clears its leftovers; no separate call is made.
    ASSERT_EQ(editFile(path, appendLine("a"), WritePolicy::FollowLinks).status, EditStatus::Written);
    for (const auto& name : ours)
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const auto& name : others)
        EXPECT_EQ(content(folder / name), "not ours") << name;
}

// A file with a second hard link is written where it is (Linux and Windows): a longer, an equally
// long and a shorter text each reach both names whole, with nothing of the text before left over.
TEST_F(FileEdit, InPlaceWritesReachEveryLinkWhole)
{
    const fs::path path = folder / "system.reg";
    put(path, "WINE REGISTRY Version 2\n\n[A] 1\n\"v\"=\"old value\"\n\n[B] 1\n\"w\"=\"kept\"\n");
    fs::create_hard_link(path, folder / "other name");
    // The value goes from 9 characters to 26, to 26 again with one character changed, then to 5.
    // The last step would show old bytes at the end if the file were not cut to its new length.
    for (const char* value : {"a longer value than before", "a longer value than bef0re", "short"}) {
        SCOPED_TRACE(value);
        const std::string text =
            std::string("WINE REGISTRY Version 2\n\n[A] 1\n\"v\"=\"") + value + "\"\n\n[B] 1\n\"w\"=\"kept\"\n";
        const EditResult result = editFile(
            path, [&](std::optional<std::string_view>) { return std::optional<std::string>(text); },
            WritePolicy::InPlaceWhenLinked);
        ASSERT_EQ(result.status, EditStatus::Written);
        EXPECT_EQ(content(path), text);
        // Replacing the file by a new one would leave this second name on the old text, so reading
        // through it proves the write went into the shared file.
        EXPECT_EQ(content(folder / "other name"), text);
        ASSERT_TRUE(result.file);
        EXPECT_EQ(result.file->stamp, stampOf(path));
    }
}

#ifndef _WIN32

// Wherever the lock file lives, two processes on one file exclude each other.
TEST_F(FileEdit, LockIsHeldAgainstAnotherProcess)
{
    const fs::path path = folder / "f";
    for (const LockPlace place : {LockPlace::BesideFile, LockPlace::PrivateFolder}) {
        SCOPED_TRACE(place == LockPlace::BesideFile ? "beside the file" : "in a private folder");
        // The child reports through this pipe once it has tried for the lock, so the parent does
        // not race it.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        // The child keeps the lock until it is killed; the sleep limits how long it stays if that
        // does not happen. It leaves through _exit so that it does not run on into the parent's
        // remaining tests.
        if (child == 0) {
            const FileLock lock(path, place);
            (void)!::write(ready[1], lock.locked() ? "1" : "0", 1);
            ::sleep(30);
            ::_exit(0);
        }
        char answer = 0;
        ASSERT_EQ(::read(ready[0], &answer, 1), 1);
        // Without this, the refusal below could not be put down to the child's lock.
        EXPECT_EQ(answer, '1');
        {
            const FileLock blocked(path, place, 50);
            EXPECT_FALSE(blocked.locked());
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // waitpid has returned by now, so the holder is really gone before this attempt starts.
        const FileLock free(path, place, 5000);
        EXPECT_TRUE(free.locked()) << "a killed holder leaves no stale lock";
        ::close(ready[0]);
        ::close(ready[1]);
    }
}

// The private folder is $XDG_RUNTIME_DIR/quorvane when $XDG_RUNTIME_DIR is a real folder of the
// user's with mode 0700, else <tmp>/quorvane-<uid>, and that only while no one else can write it or
// put a link in its place.
TEST_F(FileEdit, PrivateLockFolderIsTheUsersAlone)
{
    // Only root can give a folder to another user, so the rows that need this are skipped for
    // everyone else.
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        const char* runtime; // made a folder of this mode, "link" a link to one of 0700, "" none
        mode_t runtimeMode;
        bool runtimeOthers; // the runtime folder belongs to nobody
        const char* ours;   // <tmp>/quorvane-<uid> as it is found: "" missing, "link", else a folder
        mode_t oursMode;
        bool oursOthers;    // that belongs to nobody
        const char* chosen; // "runtime", "tmp" or "" (none)
    } cases[] = {
        {"a runtime folder of 0700", "folder", 0700, false, "", 0, false, "runtime"},
        {"no runtime folder", "", 0, false, "", 0, false, "tmp"},
        {"a runtime folder of 0755", "folder", 0755, false, "", 0, false, "tmp"},
        {"a runtime folder as a link", "link", 0700, false, "", 0, false, "tmp"},
        {"a runtime folder of another's", "folder", 0700, true, "", 0, false, "tmp"},
        {"our folder in tmp made before", "", 0, false, "folder", 0700, false, "tmp"},
        {"our folder in tmp readable by all", "", 0, false, "folder", 0755, false, "tmp"},
        {"our folder in tmp writable by the group", "", 0, false, "folder", 0770, false, ""},
        {"our folder in tmp as a link", "", 0, false, "link", 0700, false, ""},
        {"our folder in tmp another's", "", 0, false, "folder", 0700, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.runtimeOthers || c.oursOthers) && !root)
            continue;
        // Rebuilt for each row, because a folder made or chosen in one row would change the
        // outcome of the next.
        fs::remove_all(folder);
        fs::create_directories(folder / "tmp");
        // The target of the link rows has the accepted mode, so such a row can be turned down only
        // for being a link.
        fs::create_directories(folder / "real");
        ::chmod((folder / "real").c_str(), 0700);
        const fs::path runtime = folder / "runtime";
        const fs::path ours = folder / "tmp" / ("quorvane-" + std::to_string(::geteuid()));
        const auto make = [&](const fs::path& at, const std::string& kind, mode_t mode, bool others) {
            if (kind == "link") {
                fs::create_directory_symlink(folder / "real", at);
            } else if (kind == "folder") {
                // The umask takes bits away from a new folder (0770 would become 0750 under 022),
                // so the exact mode is set by a separate chmod.
                fs::create_directory(at);
                ::chmod(at.c_str(), mode);
                if (others)
                    tests::handToOtherUser(at);
            }
        };
        make(runtime, c.runtime, c.runtimeMode, c.runtimeOthers);
        make(ours, c.ours, c.oursMode, c.oursOthers);
        const std::string runtimeText = runtime.string();
        // A null pointer stands for an unset variable.
        const std::optional<fs::path> chosen =
            fileops::privateLockFolder(std::string(c.runtime).empty() ? nullptr : runtimeText.c_str(), folder / "tmp");
        const std::string expected = c.chosen;
        // An unfit runtime folder only leads on to the one in tmp, but an unfit folder in tmp ends
        // the search: with mode 0770 there is no answer at all.
        if (expected.empty()) {
            EXPECT_FALSE(chosen.has_value());
            continue;
        }
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(*chosen, expected == "runtime" ? runtime / "quorvane" : ours);
        struct stat st {};
        // lstat does not follow a link, so a link to a good folder would fail the next check.
        ASSERT_EQ(::lstat(chosen->c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // 022 are the write bits of group and others. A folder found with 0755 may pass, as
        // reading is harmless here; 0770 would leave 020.
        EXPECT_EQ(st.st_mode & 022, 0u);
    }
}

TEST_F(FileEdit, RegistryPolicyWritesLinkedFilesInPlace)
{
    put(folder / "target.reg", "old\n");
    fs::create_symlink("target.reg", folder / "user.reg");
    put(folder / "system.reg", "old\n");
    fs::create_hard_link(folder / "system.reg", folder / "system.reg.hardlink");
    put(folder / "plain.reg", "old\n");
    // The inode tells a file rewritten in place, which keeps it, from one replaced by a new file.
    // It may be asked only for files that exist, as the stamp is used unchecked.
    const auto inode = [](const fs::path& p) { return stampOf(p)->inode; };
    const auto plainInode = inode(folder / "plain.reg");

    for (const char* name : {"user.reg", "system.reg", "plain.reg"})
        ASSERT_EQ(editFile(folder / name, appendLine("new"), WritePolicy::InPlaceWhenLinked).status,
                  EditStatus::Written);
    EXPECT_TRUE(fs::is_symlink(folder / "user.reg"));
    EXPECT_EQ(content(folder / "target.reg"), "old\nnew\n");
    EXPECT_EQ(content(folder / "system.reg.hardlink"), "old\nnew\n");
    // With neither a symbolic nor a second hard link to preserve, the file is replaced rather than
    // overwritten.
    EXPECT_NE(inode(folder / "plain.reg"), plainInode);
    EXPECT_EQ(content(folder / "plain.reg"), "old\nnew\n");

    // In place, a shorter text leaves nothing of the longer one behind.
    ASSERT_EQ(
        editFile(
            folder / "user.reg", [](auto) { return std::optional<std::string>("x\n"); }, WritePolicy::InPlaceWhenLinked)
            .status,
        EditStatus::Written);
    EXPECT_EQ(content(folder / "target.reg"), "x\n");
}

// Run as an ordinary user: root may write anything.
TEST_F(FileEdit, SettingsPolicyRespectsModesAndLinks)
{
    // The other user must be able to create lock and temporary files here, so the folder itself
    // changes hands too.
    tests::handToOtherUser(folder);
    fs::create_directories(folder / "targets");
    fs::create_directories(folder / "locked");
    tests::handToOtherUser(folder / "targets");
    tests::handToOtherUser(folder / "locked");
    put(folder / "readonly.ini", "[S]\nk=v\n");
    put(folder / "targets" / "real.ini", "[S]\nk=v\n");
    put(folder / "locked" / "Quorvane.ini", "[S]\nk=v\n");
    fs::create_symlink("targets/real.ini", folder / "link.ini");
    // chown can fail without root; that is accepted, and the files then stay with the current
    // user.
    for (const char* name : {"readonly.ini", "targets/real.ini", "locked/Quorvane.ini"})
        ASSERT_EQ(::chown((folder / name).c_str(), tests::nobodyId, tests::nobodyId) == 0 || ::geteuid() != 0, true);
    ::chmod((folder / "readonly.ini").c_str(), 0444);
    // Noted before the edit for the comparison below. The folder loses its write permission only
    // after its file is in place; from then on no entry can be added or renamed there, which
    // leaves writing into the existing file as the only way.
    const auto lockedInode = stampOf(folder / "locked" / "Quorvane.ini")->inode;
    ::chmod((folder / "locked").c_str(), 0555);

    // The checks run as the other user and report as text: the first one that goes wrong ends the
    // run with its message, and an empty text means all passed.
    const std::string failure = tests::asOtherUser([&]() -> std::string {
        if (editFile(folder / "readonly.ini", appendLine("x"), WritePolicy::FollowLinks).status != EditStatus::Refused)
            return "a read-only file was not refused";
        if (editFile(folder / "link.ini", appendLine("x"), WritePolicy::FollowLinks).status != EditStatus::Written)
            return "the link's target could not be written";
        if (editFile(folder / "locked" / "Quorvane.ini", appendLine("x"), WritePolicy::FollowLinks).status
            != EditStatus::Written)
            return "a writable file in a read-only folder was not written";
        // Creating a file needs write permission on the folder, so this cannot fall back to
        // writing in place as the existing file did.
        if (editFile(folder / "locked" / "new.ini", appendLine("x"), WritePolicy::FollowLinks).status
            != EditStatus::Failed)
            return "a new file in a read-only folder did not fail";
        return "";
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(content(folder / "readonly.ini"), "[S]\nk=v\n");
    EXPECT_TRUE(fs::is_symlink(folder / "link.ini"));
    EXPECT_EQ(content(folder / "targets" / "real.ini"), "[S]\nk=v\nx\n");
    EXPECT_EQ(content(folder / "locked" / "Quorvane.ini"), "[S]\nk=v\nx\n");
    EXPECT_EQ(stampOf(folder / "locked" / "Quorvane.ini")->inode, lockedInode) << "written in place";
    // Apart from the file, only its lock file may remain beside the link's target; a temporary
    // file left behind would show up here.
    for (const auto& entry : fs::directory_iterator(folder / "targets"))
        EXPECT_TRUE(entry.path().filename() == "real.ini" || entry.path().filename() == ".real.ini.qvlock")
            << entry.path();
}

#else

TEST_F(FileEdit, SettingsPolicyRefusesAReadOnlyFile)
{
    const fs::path path = folder / "readonly.ini";
    put(path, "[S]\nk=v\n");
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(editFile(path, appendLine("x"), WritePolicy::FollowLinks).status, EditStatus::Refused);
    EXPECT_EQ(content(path), "[S]\nk=v\n");
    // Windows does not let a file with the read-only attribute be deleted in the ordinary way, so
    // it is cleared for the cleanup.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

#endif

} // namespace
