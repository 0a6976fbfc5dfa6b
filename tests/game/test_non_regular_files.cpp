#ifndef _WIN32

#include "core/exception.h"
#include "core/files/file_ops.h"
#include "game/registry_access.h"
#include "game/wine/registry/wine_prefix_registry.h"
#include "slots/settings_file.h"
#include "support/other_user.h"
#include "support/scoped_env.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

// Runs the check in a child that is killed after `seconds`: a hang fails the test instead of
// stopping the run. Gives the failure message, empty when the check held.
std::string withinSeconds(unsigned seconds, const std::function<std::string()>& check)
{
    int status = 0;
    const std::string failure = tests::inChild(
        [&] {
            ::alarm(seconds);
            return check();
        },
        status);
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGALRM ? "hangs" : "crashed";
    return failure;
}

std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& error) {
        return error.what();
    }
    return "(no error)";
}

class NonRegularFiles : public tests::ScratchFolder {};

// A FIFO opened for reading waits for a writer, one opened for writing for a reader: a FIFO in
// place of the settings file or its lock file is refused at once with the usual message, and so
// is a device.
TEST_F(NonRegularFiles, SettingsFileOrItsLockFileAsAFifoIsRefusedAtOnce)
{
    struct Case {
        const char* what;
        const char* fifo;   // made a FIFO
        const char* device; // made a link to /dev/zero
    } cases[] = {{"the settings file as a FIFO", "Quorvane.ini", nullptr},
                 {"the lock file as a FIFO", ".Quorvane.ini.qvlock", nullptr},
                 {"the settings file as a device", nullptr, "Quorvane.ini"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path file = folder / "Quorvane.ini";
        put(file, "[Server IP]\nServerIP1=old.example\n");
        if (c.fifo) {
            fs::remove(folder / c.fifo);
            ASSERT_EQ(::mkfifo((folder / c.fifo).c_str(), 0644), 0);
        }
        if (c.device) {
            fs::remove(folder / c.device);
            fs::create_symlink("/dev/zero", folder / c.device);
        }
        const std::string failure = withinSeconds(20, [&]() -> std::string {
            TIniFile ini(file.string());
            const std::string message = messageOf([&] { ini.WriteString("Server IP", "ServerIP1", "new.example"); });
            if (message != "Unable to write to " + file.string())
                return "the write gave: " + message;
            const std::string expected = c.fifo && std::string(c.fifo) != "Quorvane.ini" ? "old.example" : "default";
            if (ini.ReadString("Server IP", "ServerIP1", "default") != expected)
                return "the read gave another value";
            return "";
        });
        EXPECT_EQ(failure, "");
        if (c.fifo && std::string(c.fifo) != "Quorvane.ini") {
            EXPECT_EQ(content(file), "[Server IP]\nServerIP1=old.example\n");
        }
    }
}

const std::string kUserReg =
    "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
    "\n[Software\\\\Battle.Net\\\\Configuration] 1797389115\n\"Battle.net gateways\"=hex:31\n";

const std::string kSystemReg = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n";

// The same in a Wine prefix: user.reg, its lock file (in our private folder, never in the prefix),
// or the file that names a running server's folder as a FIFO.
TEST_F(NonRegularFiles, RegistryFilesAsAFifoAreRefusedAtOnce)
{
    struct Case {
        const char* fifo; // in the prefix, or "lock" for user.reg's lock file
        bool saved;       // Save still writes the value
    } cases[] = {{"user.reg", false}, {"lock", false}, {"wineserver", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fifo);
        fs::remove_all(folder);
        const fs::path prefix = folder / "prefix";
        const fs::path runtime = folder / "runtime";
        fs::create_directories(prefix);
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        const tests::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.c_str());
        put(prefix / "system.reg", kSystemReg);
        put(prefix / "user.reg", kUserReg);
        fs::path fifo = prefix / c.fifo;
        if (std::string(c.fifo) == "lock") {
            const std::optional<fs::path> privateFolder = fileops::privateLockFolder(runtime.c_str(), "/tmp");
            ASSERT_EQ(privateFolder, runtime / "quorvane");
            fifo = *fileops::privateLockFile(*privateFolder, prefix / "user.reg");
        }
        fs::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        const std::string failure = withinSeconds(20, [&]() -> std::string {
            WinePrefixRegistry backend(prefix);
            TRegistry registry(backend);
            registry.OpenKey("\\Software\\Battle.Net\\Configuration");
            const std::string message = messageOf([&] { registry.WriteBinaryData("Battle.net gateways", "1002"); });
            const std::string expected = c.saved ? "(no error)"
                                                 : "Failed to set data for 'Battle.net gateways'\nUnable to write to "
                                                       + (prefix / "user.reg").string();
            return message == expected ? "" : "the write gave: " + message;
        });
        EXPECT_EQ(failure, "");
    }
}

} // namespace

#endif
