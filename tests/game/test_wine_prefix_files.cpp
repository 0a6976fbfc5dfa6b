/*
 * Runs the shared registry suite on the files of a Wine prefix, then checks what is particular to
 * them: where a key is stored, when a file may be rewritten, and how links and other writers are
 * treated. A WinePrefixFiles test gets its own temporary folder, writes system.reg and user.reg as
 * raw text and acts through WinePrefixRegistry, at times with a TRegistry on top. It then compares
 * the bytes or parses them again. system.reg has to be there before a write, since a folder
 * without it is refused. The last two tests look for a running wineserver instead.
 */
#ifndef _WIN32

#include "support/registry_backend_suite.h"

#include "game/registry_access.h"
#include "core/text/utf16.h"

#include "support/atomic_file.h"
#include "game/wine/registry/wine_prefix_registry.h"
#include "support/other_user.h"
#include "support/registry_file_model.h"
#include "support/wine_prefixes.h"
#include "game/wine/running/wine_server.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

fs::path makeTempFolder()
{
    // mkdtemp writes the chosen name over the X characters, so it needs a buffer it may change,
    // and the same string is then the result.
    std::string pattern = (fs::temp_directory_path() / "quorvane-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A prefix that Wine made, whose user.reg is not there yet, so that the back end has to make it.
BackendUnderTest makeWinePrefixBackend()
{
    const fs::path folder = makeTempFolder();
    fs::create_directories(folder / "prefix");
    // Four backslashes in the source are two in the file. The #arch line makes this a 64-bit
    // prefix.
    if (!replaceFileAtomically(folder / "prefix/system.reg",
                               "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n"))
        throw std::runtime_error("cannot write system.reg");
    // The cleanup holds its own copy of the path, because it runs long after this function has
    // returned.
    return {std::make_unique<WinePrefixRegistry>(folder / "prefix"), [folder] { fs::remove_all(folder); }};
}

// Gives each test a folder of its own with the prefix one level below, which leaves room beside
// the prefix for files that it links to.
class WinePrefixFiles : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(folder_); }
    fs::path prefix() const { return folder_ / "prefix"; }
    void write(const char* file, const std::string& text)
    {
        fs::create_directories(prefix());
        // A failed ASSERT leaves only this function, not the test that called it.
        ASSERT_TRUE(replaceFileAtomically(prefix() / file, text));
    }
    // user.reg as the test writes it, in a prefix that Wine made (a 64-bit one).
    void writeUser(const std::string& text)
    {
        // Without system.reg the folder would not count as a prefix, and writes would be refused
        // for that reason alone.
        write("system.reg", "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n");
        write("user.reg", text);
    }
    // An absent file reads as a text that no registry file has, so a comparison fails with a clear
    // message.
    std::string read(const char* file) const { return readWholeFile(prefix() / file).value_or("(missing)"); }
    // Tells a file that was replaced from one left alone or written in place: replacing gives a
    // new inode number. The result is 0 if the file cannot be examined.
    static ino_t inode(const fs::path& path)
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    static std::string messageOf(const std::function<void()>& action)
    {
        // Other exceptions pass through and fail the test.
        try {
            action();
        } catch (const ERegistryException& error) {
            return error.what();
        }
        return "(no error)";
    }

    // Made anew for each test, since GoogleTest builds a new fixture object every time.
    fs::path folder_ = makeTempFolder();
};

// Neither header has an #arch line. A test that needs one adds it after a further newline, which
// makes the blank line between them.
const std::string kUserHeader =
    "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n";
const std::string kMachineHeader = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n";

} // namespace

INSTANTIATE_TEST_SUITE_P(WinePrefixFile, RegistryBackendSuite,
                         ::testing::Values(RegistryBackendMaker{"WinePrefixFile", makeWinePrefixBackend}),
                         backendMakerName);

TEST_F(WinePrefixFiles, HklmSoftwareOfThe32BitViewIsRedirectedOnlyInWin64Prefixes)
{
    // The redirect puts Wow6432Node behind the first part and keeps the caller's spelling:
    // SOFTWARE\X becomes SOFTWARE\Wow6432Node\X. A path already below Wow6432Node is not
    // redirected twice, and Softwarex merely begins with the same letters.
    struct Case {
        const char* arch;
        RootKey root;
        const char* path;
        const char* inFile;
    } cases[] = {
        {"\n#arch=win64\n", RootKey::LocalMachine, "Software\\Battle.Net\\Configuration",
         "Software\\Wow6432Node\\Battle.Net\\Configuration"},
        {"\n#arch=win64\n", RootKey::LocalMachine, "SOFTWARE\\X", "SOFTWARE\\Wow6432Node\\X"},
        {"\n#arch=win64\n", RootKey::LocalMachine, "Software\\Wow6432Node\\X", "Software\\Wow6432Node\\X"},
        {"\n#arch=win64\n", RootKey::LocalMachine, "Softwarex\\X", "Softwarex\\X"},
        {"\n#arch=win64\n", RootKey::LocalMachine, "System\\X", "System\\X"},
        {"\n#arch=win64\n", RootKey::CurrentUser, "Software\\X", "Software\\X"},
        {"\n#arch=win32\n", RootKey::LocalMachine, "Software\\X", "Software\\X"},
        {"", RootKey::LocalMachine, "Software\\X", "Software\\X"}, // Wine takes no #arch line as win32
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.arch) + c.path);
        // The architecture comes from this file, so it is written before the registry is made, and
        // each case gets a new registry.
        write("system.reg", kMachineHeader + c.arch);
        WinePrefixRegistry registry(prefix());
        EXPECT_EQ(registry.filePath(c.root, c.path), c.inFile);
    }

    write("system.reg", kMachineHeader + "\n#arch=win64\n");
    WinePrefixRegistry registry(prefix());
    ASSERT_TRUE(registry.createKey(RootKey::LocalMachine, "Software\\Battle.Net\\Configuration"));
    ASSERT_TRUE(registry.setValue(RootKey::LocalMachine, "Software\\Battle.Net\\Configuration", "Server List",
                                  {RegType::Sz, "a"}));
    // Parsing the saved file shows where the value really went; asking the same registry would go
    // through the same redirect and prove nothing.
    const WineRegistryFile file = *WineRegistryFile::parse(read("system.reg"));
    EXPECT_TRUE(file.value("Software\\Wow6432Node\\Battle.Net\\Configuration", "Server List"));
    EXPECT_FALSE(file.hasKey("Software\\Battle.Net"));
}

TEST_F(WinePrefixFiles, NeverRewritesAFileThatWineWouldNotLoad)
{
    const std::string garbage = "REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n\"x\"=\"y\"\n";
    const std::string badArch = kUserHeader + "\n#arch=win65\n";
    // The three texts are another format, an unknown architecture and binary data. The last
    // literal is split because the E would otherwise be read as part of the hex escape, and its
    // length 7 is given because it holds NULs.
    for (const std::string& text : {garbage, badArch,
                                    std::string("\x7f"
                                                "ELF\0\0\1",
                                                7)}) {
        writeUser(text);
        WinePrefixRegistry registry(prefix());
        EXPECT_FALSE(registry.createKey(RootKey::CurrentUser, "Software\\Battle.Net\\Configuration"));
        EXPECT_FALSE(registry.setValue(RootKey::CurrentUser, "", "x", {RegType::Sz, "z"}));
        // Reading such a file is no error; the value just counts as missing.
        EXPECT_EQ(registry.queryValue(RootKey::CurrentUser, "Software", "x").status, ValueQuery::Missing);
        EXPECT_EQ(read("user.reg"), text);
    }
}

// Wine takes a folder without system.reg for a prefix still to be made: nothing of ours goes
// there, not even a folder.
TEST_F(WinePrefixFiles, AFolderThatIsNoPrefixIsNeverMadeOne)
{
    // Each case builds its own kind of folder that is no prefix; make receives the path that the
    // registry will be given.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"missing", [](const fs::path&) {}},
        {"empty", [](const fs::path& p) { fs::create_directories(p); }},
        {"user.reg alone",
         [](const fs::path& p) {
             fs::create_directories(p);
             ASSERT_TRUE(replaceFileAtomically(p / "user.reg", kUserHeader));
         }},
        {"system.reg a dangling link",
         [](const fs::path& p) {
             fs::create_directories(p);
             // The name exists but leads to no file, which must count the same as having no
             // system.reg.
             fs::create_symlink(p / "gone.reg", p / "system.reg");
         }},
        {"below a file", [](const fs::path& p) { ASSERT_TRUE(replaceFileAtomically(p.parent_path(), "a file")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the outer folder is made again. Whether the prefix itself exists is for the case to
        // decide.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // For this case the target lies one level deeper, so that its parent, prefix(), can be
        // made a plain file.
        const fs::path target = std::string(c.name) == "below a file" ? prefix() / "inner" : prefix();
        c.make(target);
        // Taken before the registry is made, so that anything its constructor created would show
        // up as well.
        const std::string before = tests::folderListing(folder_);
        WinePrefixRegistry registry(target);
        const std::string reason = target.string()
                                   + " is not a Wine prefix (it has no system.reg); choose the game's "
                                     "prefix with --prefix or WINEPREFIX";
        // Both roots are tried because each has its own file: a user.reg that is present must not
        // make up for the missing system.reg.
        for (RootKey root : {RootKey::CurrentUser, RootKey::LocalMachine}) {
            const RegistryResult opened = registry.createKey(root, "Software\\Battle.Net\\Configuration");
            EXPECT_FALSE(opened);
            EXPECT_EQ(opened.reason, reason);
            const RegistryResult written =
                registry.setValue(root, "Software\\Battle.Net\\Configuration", "Server List", {RegType::Sz, "x"});
            EXPECT_FALSE(written);
            EXPECT_EQ(written.reason, reason);
            EXPECT_EQ(registry.queryValue(root, "Software\\Battle.Net\\Configuration", "Server List").status,
                      ValueQuery::Missing);
        }
        EXPECT_EQ(tests::folderListing(folder_), before);
    }
}

// A prefix's missing user.reg is made as Wine makes it, with the architecture of system.reg.
TEST_F(WinePrefixFiles, APrefixGetsTheUserRegItLacks)
{
    for (const char* arch : {"win32", "win64"}) {
        SCOPED_TRACE(arch);
        // Removes the user.reg of the round before, which would otherwise be found and not made.
        fs::remove_all(prefix());
        write("system.reg", kMachineHeader + "\n#arch=" + arch + "\n");
        WinePrefixRegistry registry(prefix());
        ASSERT_TRUE(registry.createKey(RootKey::CurrentUser, "Software\\Battle.Net\\Configuration"));
        const std::string user = read("user.reg");
        // Only the beginning is compared, because a time that differs from run to run follows the
        // key's closing bracket.
        EXPECT_TRUE(
            user.starts_with(kUserHeader + "\n#arch=" + arch + "\n\n[Software\\\\Battle.Net\\\\Configuration] "))
            << user;
        EXPECT_TRUE(WineRegistryFile::parse(user));
        // Making user.reg reads the architecture from system.reg but must leave that file as it
        // was.
        EXPECT_EQ(read("system.reg"), kMachineHeader + "\n#arch=" + arch + "\n");
    }
}

TEST_F(WinePrefixFiles, WritesOnlyWhatChanges)
{
    // Mixes line ends on purpose, LF in the header and CRLF in the key, and holds an escaped
    // character, so that any tidying of untouched lines would show.
    const std::string original =
        kUserHeader
        + "\n#arch=win64\n\n[Software\\\\Battle.Net\\\\Configuration] 1797389115\r\n"
          "#time=1dd8d077aa20cae\r\n\"Battle.net gateways\"=hex:01,02\r\n\"Other\"=\"keep \\x00fc1\"\r\n";
    writeUser(original);
    WinePrefixRegistry registry(prefix());
    const ino_t before = inode(prefix() / "user.reg");
    // Key and value names match without regard to case, and the data is the same two bytes, so
    // neither call has a change to save.
    EXPECT_TRUE(registry.createKey(RootKey::CurrentUser, "software\\battle.net\\configuration"));
    EXPECT_TRUE(registry.setValue(RootKey::CurrentUser, "Software\\Battle.Net\\Configuration", "battle.net gateways",
                                  {RegType::Binary, "\x01\x02"}));
    EXPECT_EQ(inode(prefix() / "user.reg"), before); // nothing to write, nothing written
    EXPECT_EQ(read("user.reg"), original);

    EXPECT_TRUE(registry.setValue(RootKey::CurrentUser, "Software\\Battle.Net\\Configuration", "Battle.net gateways",
                                  {RegType::Binary, "\x03"}));
    const std::string after = read("user.reg");
    // The new data stands where the old stood, with its CRLF, and the next line keeps its escape
    // as written.
    EXPECT_NE(after.find("\"Battle.net gateways\"=hex:03\r\n\"Other\"=\"keep \\x00fc1\"\r\n"), std::string::npos)
        << after;
    // The escape takes four hex digits, 00fc, and the 1 behind it is a character of its own.
    EXPECT_EQ(registry.queryValue(RootKey::CurrentUser, "Software\\Battle.Net\\Configuration", "Other").value.data,
              "keep ü1");
}

// A file cut short inside a value's hex data: the line after "\" is read as more data, by Wine
// too, so nothing may be written after it.
TEST_F(WinePrefixFiles, SaveFailsAfterAValueCutShortAndLeavesTheFileAsItWas)
{
    const std::string damaged = kUserHeader
                                + "\n[Software\\\\Battle.Net\\\\Configuration] 1797389115\n"
                                  "#time=1dd8d077aa20cae\n\"A\"=hex:01,02,\\";
    // The first key is in the file and the second would have to be added at its end; both writes
    // must fail.
    for (const char* key : {"\\Software\\Battle.Net\\Configuration", "\\Software\\Battle.Net\\Other"}) {
        SCOPED_TRACE(key);
        writeUser(damaged);
        WinePrefixRegistry backend(prefix());
        TRegistry registry(backend);
        registry.OpenKey(key); // finds the key, or cannot add it after the cut-short line
        // The failure reaches the caller as an exception that names the value.
        EXPECT_EQ(messageOf([&] { registry.WriteBinaryData("Battle.net gateways", "1001"); }),
                  "Failed to set data for 'Battle.net gateways'");
        EXPECT_EQ(read("user.reg"), damaged);
    }
}

TEST_F(WinePrefixFiles, NamesWithANulAreRefused)
{
    const std::string original = kUserHeader + "\n[Software\\\\X] 1797389115\n#time=1dd8d077aa20cae\n\"A\"=\"keep\"\n";
    writeUser(original);
    WinePrefixRegistry registry(prefix());
    // The lengths are given so that the NULs become part of the names; from a bare literal the
    // string would end before them.
    EXPECT_FALSE(registry.createKey(RootKey::CurrentUser, std::string("Software\\X\\Y\0", 14)));
    EXPECT_FALSE(registry.setValue(RootKey::CurrentUser, std::string("Software\\X\0", 11), "B", {RegType::Sz, "z"}));
    // If the name were cut at its NUL it would be A, and the value there would be overwritten. The
    // query below must not fall back to A either.
    EXPECT_FALSE(registry.setValue(RootKey::CurrentUser, "Software\\X", std::string("A\0", 2), {RegType::Sz, "lost"}));
    EXPECT_EQ(registry.queryValue(RootKey::CurrentUser, "Software\\X", std::string("A\0", 2)).status,
              ValueQuery::Missing);
    EXPECT_EQ(read("user.reg"), original);
    EXPECT_EQ(registry.queryValue(RootKey::CurrentUser, "Software\\X", "A").value,
              (RegistryValue{RegType::Sz, "keep"}));
}

// A prefix of another user (a launcher run as another account, a copy made as root): the write
// says which file it could not write, as the settings file does, and leaves it as it was.
TEST_F(WinePrefixFiles, AFileThatCannotBeWrittenIsNamed)
{
    const std::string original = kUserHeader + "\n[Software\\\\Battle.Net\\\\Configuration] 1\n\"Keep\"=\"me\"\n";
    writeUser(original);
    ::chmod(folder_.c_str(), 0755);
    ::chmod(prefix().c_str(), 0555);
    ::chmod((prefix() / "user.reg").c_str(), 0444);
    // mkdtemp opens its folder to the owner alone, so 0755 lets the other user reach the prefix,
    // while 0555 and 0444 keep that user from replacing or changing user.reg. The lambda reports
    // by returning text, which is empty when the write failed with the expected reason.
    const std::string failure = tests::asOtherUser([&]() -> std::string {
        WinePrefixRegistry registry(prefix());
        const RegistryResult written =
            registry.createKeyAndSetValue(RootKey::CurrentUser, "Software\\Battle.Net\\Configuration",
                                          "Battle.net gateways", {RegType::Binary, "1001"});
        const std::string expected = "Unable to write to " + (prefix() / "user.reg").string();
        if (written || written.reason != expected)
            return "the write gave [" + written.reason + "], not [" + expected + "]";
        return {};
    });
    ::chmod(prefix().c_str(), 0755);
    // The prefix was made writable again first, since TearDown could not otherwise delete user.reg
    // from it as an ordinary user.
    EXPECT_EQ(failure, "");
    EXPECT_EQ(read("user.reg"), original);
}

// Wine saves a registry file that is a symbolic link or has several hard links in place.
TEST_F(WinePrefixFiles, LinkedFilesAreWrittenInPlace)
{
    const fs::path elsewhere = folder_ / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(prefix());
    ASSERT_TRUE(replaceFileAtomically(elsewhere / "user.reg", kUserHeader + "\n[Software\\\\X] 1\n\"Keep\"=\"me\"\n"));
    fs::create_symlink(elsewhere / "user.reg", prefix() / "user.reg");
    // A win32 prefix has no redirect, so the LocalMachine path below is stored as it is given.
    ASSERT_TRUE(replaceFileAtomically(elsewhere / "system.reg", kMachineHeader + "\n#arch=win32\n"));
    fs::create_hard_link(elsewhere / "system.reg", prefix() / "system.reg");
    const ino_t systemInode = inode(elsewhere / "system.reg");

    WinePrefixRegistry registry(prefix());
    ASSERT_TRUE(registry.createKey(RootKey::CurrentUser, "Software\\Battle.Net\\Configuration"));
    ASSERT_TRUE(registry.setValue(RootKey::CurrentUser, "Software\\Battle.Net\\Configuration", "Battle.net gateways",
                                  {RegType::Binary, "1001"}));
    ASSERT_TRUE(registry.createKey(RootKey::LocalMachine, "Software\\Battle.Net\\Configuration"));
    ASSERT_TRUE(registry.setValue(RootKey::LocalMachine, "Software\\Battle.Net\\Configuration", "Server List",
                                  {RegType::Sz, "x.example"}));

    // Moving a new file over the name would have left a plain file here and the real one
    // unchanged.
    EXPECT_TRUE(fs::is_symlink(prefix() / "user.reg"));
    const auto user = WineRegistryFile::parse(readWholeFile(elsewhere / "user.reg").value_or(""));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->value("Software\\Battle.Net\\Configuration", "Battle.net gateways"),
              (WineValueData{RegType::Binary, "1001"}));
    // Stored strings are UTF-16 with their NUL, hence the two zero bytes. The value that was there
    // before must survive the write through the link.
    EXPECT_EQ(user->value("Software\\X", "Keep"),
              (WineValueData{RegType::Sz, utf8ToUtf16le("me") + std::string(2, '\0')}));
    // Both names must still lead to the same file. A replaced one would have a new inode and leave
    // the other name with the old content and a link count of 1.
    EXPECT_EQ(inode(elsewhere / "system.reg"), systemInode);
    EXPECT_EQ(inode(prefix() / "system.reg"), systemInode);
    EXPECT_EQ(fs::hard_link_count(elsewhere / "system.reg"), 2u);
    EXPECT_EQ(registry.queryValue(RootKey::LocalMachine, "Software\\Battle.Net\\Configuration", "Server List").value,
              (RegistryValue{RegType::Sz, "x.example"}));
}

// Wine (or anything else) replaces the file between a handler's open and its write: the write
// is made on the new file and keeps what the other writer put there.
TEST_F(WinePrefixFiles, AWriteKeepsWhatAnotherWriterSavedAfterTheOpen)
{
    writeUser(kUserHeader + "\n[Software\\\\Battle.Net\\\\Configuration] 1\n");
    WinePrefixRegistry backend(prefix());
    TRegistry registry(backend);
    // The key is opened before the other writer saves, so anything remembered from this moment is
    // out of date when the write comes.
    ASSERT_TRUE(registry.OpenKey("\\Software\\Battle.Net\\Configuration"));
    WineRegistryFile other = *WineRegistryFile::parse(read("user.reg"));
    // A Dword is held as four bytes, low byte first, so this is 1; its length is given because of
    // the NULs.
    ASSERT_TRUE(other.setValue("Software\\Wine", "Saved", {RegType::Dword, std::string("\1\0\0\0", 4)}, fileTimeNow()));
    write("user.reg", other.text());

    registry.WriteBinaryData("Battle.net gateways", "1001");
    // Both values must be there: writing back the content seen at the open would lose Saved.
    const WineRegistryFile after = *WineRegistryFile::parse(read("user.reg"));
    EXPECT_EQ(after.value("Software\\Wine", "Saved"), (WineValueData{RegType::Dword, std::string("\1\0\0\0", 4)}));
    EXPECT_EQ(after.value("Software\\Battle.Net\\Configuration", "Battle.net gateways"),
              (WineValueData{RegType::Binary, "1001"}));
}

TEST_F(WinePrefixFiles, NoServerRunsForAPlainFolder)
{
    // The folder exists but nothing works in it; the second check shows that a missing folder
    // gives false as well.
    fs::create_directories(prefix());
    EXPECT_FALSE(wineServerRunning(prefix()));
    EXPECT_FALSE(wineServerRunning(folder_ / "missing"));
}

// Wine's server loads and saves the registry from inside the prefix (and stays there when its
// own folder does not allow running code); it keeps its folder open to return to. Here a stand-in
// named wineserver holds the lock in a folder that no TMPDIR of ours leads to, and works in the
// prefix.
TEST_F(WinePrefixFiles, AServerWorkingInThePrefixIsFoundByTheFolderItKeepsOpen)
{
    fs::create_directories(prefix());
    struct stat id {};
    ASSERT_EQ(::stat(prefix().c_str(), &id), 0);
    char name[64];
    // Wine names the server's folder after the prefix's device and inode in hex: device 0x801 and
    // inode 0x1234 give server-801-1234. Two 64-bit numbers need at most 41 bytes with the text
    // and the NUL, so 64 are enough.
    std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(id.st_dev),
                  static_cast<unsigned long long>(id.st_ino));
    const fs::path serverFolder = folder_ / "elsewhere" / "wine-AbCdEf" / name;
    fs::create_directories(serverFolder);
    // Made before the fork, so that the child has little more than system calls to do.
    const std::string folderText = serverFolder.string(), lockText = (serverFolder / "lock").string(),
                      prefixText = prefix().string();
    // Through this pipe the child tells that it holds the lock and stands in the prefix; searching
    // earlier could miss it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t server = ::fork();
    ASSERT_NE(server, -1);
    if (server == 0) {
        ::prctl(PR_SET_NAME, "wineserver64");
        // A write lock on the first byte. It is taken in the child because fcntl locks belong to a
        // process and are not inherited through fork.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_len = 1;
        // Stays open until the child is killed, as it is this descriptor that leads from the
        // process to its folder.
        const int folder = ::open(folderText.c_str(), O_RDONLY | O_DIRECTORY);
        const int lockFile = ::open(lockText.c_str(), O_CREAT | O_WRONLY, 0600);
        if (folder < 0 || lockFile < 0 || ::fcntl(lockFile, F_SETLK, &lock) != 0 || ::chdir(prefixText.c_str()) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "+", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char signal = 0;
    // If the child gives up early, its end of the pipe closes and read returns 0 instead of
    // waiting, because the parent has closed its own writing end.
    const bool started = ::read(ready[0], &signal, 1) == 1;
    ::close(ready[0]);

    // The answers are collected now and checked after the kill, so that a failed check cannot
    // leave the child waiting for ever.
    const bool running = wineServerRunning(prefix());
    const std::vector<fs::path> folders = runningServerFolders(prefix());
    std::error_code error;
    // The entry found is a link, so its target is compared. With no entry or several the path
    // stays empty and the check below fails.
    const fs::path found = folders.size() == 1 ? fs::read_symlink(folders[0], error) : fs::path();
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    ASSERT_TRUE(started);
    EXPECT_TRUE(running);
    EXPECT_EQ(folders.size(), 1u);
    EXPECT_EQ(found, serverFolder);
    // waitpid has returned, so the process and its lock are gone, though the server's folder is
    // still on disk.
    EXPECT_FALSE(wineServerRunning(prefix()));
}

#endif
