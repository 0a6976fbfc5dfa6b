#ifndef _WIN32

// The looks at other processes and at the Wine server's folders: a process may end at any moment
// while it is looked at, and a folder of another user's is no server of ours.

#include "core/files/file_stamp.h"
#include "core/files/posix_handles.h"
#include "game/wine/running/wine_server.h"
#include "support/other_user.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

pid_t startSleeping()
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

void stop(pid_t child)
{
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// A process's command line opened while it runs and read after it ended and was reaped: the read
// itself fails (ESRCH), which a stream turns into an exception.
TEST(ProcessFiles, AProcessThatEndsBetweenTheOpenAndTheReadIsGone)
{
    const pid_t child = startSleeping();
    ASSERT_GT(child, 0);
    const std::string cmdline = "/proc/" + std::to_string(child) + "/cmdline";
    // Once the program runs, its command line is its own.
    while (readFileStart(cmdline, 4096).value_or("").find("sleep") != 0)
        ::usleep(1000);
    const int fd = ::open(cmdline.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    stop(child);
    std::optional<std::string> read;
    EXPECT_NO_THROW(read = readOpenFileStart(fd, 4096));
    EXPECT_FALSE(read.has_value());
    ::close(fd);
    EXPECT_FALSE(readFileStart(cmdline, 4096).has_value());
}

TEST(ProcessFiles, ReadsUpToTheLimitAndRefusesWhatIsNoRegularFile)
{
    const std::optional<std::string> own = readFileStart("/proc/self/cmdline", 1 << 16);
    ASSERT_TRUE(own.has_value());
    EXPECT_FALSE(own->empty());
    EXPECT_EQ(readFileStart("/proc/self/cmdline", 3)->size(), 3u);
    EXPECT_FALSE(readFileStart("/proc/self", 64).has_value());
    EXPECT_FALSE(readFileStart("/dev/zero", 64).has_value());
    EXPECT_FALSE(readFileStart("/proc/no-such-file", 64).has_value());
}

// Processes whose command line names wineboot.exe (as under an emulator, where only the command
// line tells it) start and end all the time beside the look: none of them makes it throw, and none
// of them is the prefix's.
TEST(ProcessFiles, WineBootLookNeverThrowsWhileProcessesComeAndGo)
{
    const pid_t forker = ::fork();
    ASSERT_GE(forker, 0);
    if (forker == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (;;) {
            const pid_t shortLived = ::fork();
            if (shortLived == 0) {
                ::execl("/bin/true", "true", "wineboot.exe", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (shortLived > 0)
                ::waitpid(shortLived, nullptr, 0);
        }
    }
    const fs::path prefix = fs::temp_directory_path() / "quorvane-no-such-prefix";
    int found = 0;
    for (int round = 0; round < 600; ++round) {
        try {
            found += wineBootRunning(prefix) ? 1 : 0;
        } catch (const std::exception& error) {
            ADD_FAILURE() << "round " << round << ": " << error.what();
            break;
        }
    }
    stop(forker);
    EXPECT_EQ(found, 0);
}

// A stand-in server: holds the write lock Wine's server holds on <folder>/lock until killed.
pid_t holdLock(const fs::path& lockFile)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_len = 1;
        const int fd = ::open(lockFile.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "+", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char signal = 0;
    const bool held = ::read(ready[0], &signal, 1) == 1;
    ::close(ready[0]);
    if (!held && child > 0)
        stop(child);
    return held ? child : -1;
}

class ServerFolders : public tests::ScratchFolder {};

// Debian's Wine names the folder of the prefix's server in <prefix>/wineserver. Wine runs a
// server only in folders of the user's: a lock found in another's is not believed.
TEST_F(ServerFolders, OnlyFoldersOfTheUsersOwnCount)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making folders of another user's needs root";
    struct Case {
        const char* what;
        bool outerOthers;  // the folder named in <prefix>/wineserver belongs to nobody
        bool serverOthers; // the server-<dev>-<ino> folder in it belongs to nobody
        bool serverLink;   // the server folder is a link to a real one of ours
        bool running;
    } cases[] = {
        {"both ours", false, false, false, true},
        {"the named folder another's", true, false, false, false},
        {"the server folder another's", false, true, false, false},
        {"the server folder a link", false, false, true, false},
    };
    const fs::path prefix = folder / "prefix";
    fs::create_directories(prefix);
    struct stat id {};
    ASSERT_EQ(::stat(prefix.c_str(), &id), 0);
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(id.st_dev),
                  static_cast<unsigned long long>(id.st_ino));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path outer = folder / "wine-AbCdEf";
        fs::remove_all(outer);
        fs::remove_all(folder / "real");
        fs::create_directories(outer);
        put(prefix / "wineserver", outer.string() + "\n");
        const fs::path server = outer / name;
        if (c.serverLink) {
            fs::create_directories(folder / "real");
            fs::create_directory_symlink(folder / "real", server);
        } else {
            fs::create_directories(server);
        }
        const pid_t holder = holdLock(server / "lock");
        ASSERT_GT(holder, 0);
        if (c.serverOthers)
            tests::handToOtherUser(server);
        if (c.outerOthers)
            tests::handToOtherUser(outer);
        const bool running = wineServerRunning(prefix);
        const std::optional<pid_t> pid = runningServerPid(prefix);
        stop(holder);
        EXPECT_EQ(running, c.running);
        EXPECT_EQ(pid.has_value(), c.running);
    }
}

} // namespace

#endif
