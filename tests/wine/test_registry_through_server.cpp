#include "prefix_checks.h"
#include "wine_test.h"
#include "tests/support/other_user.h"

#include "support/atomic_file.h"
#include "core/text/utf16.h"
#include "game/game_start.h"
#include "game/wine/running/game_start_wine.h"
#include "game/registry_access.h"
#include "game/wine/registry/wine_prefix_registry.h"
#include "support/registry_file_model.h"
#include "game/wine/running/helper/helper_launch.h"
#include "game/wine/running/wine_programs.h"
#include "game/wine/running/wine_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quorvane;

namespace {

namespace fs = std::filesystem;

// Whether the installed Wine refuses any TMPDIR here (Debian's Wine 10 without /run/user/<uid>):
// then no server can have been started with another one.
bool wineTakesNoTmpdir()
{
    const std::optional<fs::path> wine = findInPath(wineProgram());
    return wine && wineTmpdir(wineRelease(*wine), "/elsewhere").kind == WineTmpdir::Kind::None;
}

const char* const kGatewayKey = "\\Software\\Battle.Net\\Configuration";
const char* const kInstallKey = "\\Software\\Blizzard Entertainment\\Starcraft\\";

class RegistryThroughServer : public WineTest {
protected:
    // The value as Wine's own reg prints it; "" when it is missing.
    std::string regQuery(const std::string& key, const std::string& name) const
    {
        return prefix().query(key, name, true);
    }

    // The default value ("(Default)" in reg's listing) of a key in the 32-bit view.
    std::string defaultValue(const std::string& key) const
    {
        const ScratchPrefix::Result result = prefix().run({"reg", "query", key, "/ve", "/reg:32"});
        const std::size_t at = result.output.find("REG_SZ");
        if (result.exitCode != 0 || at == std::string::npos)
            return "(none)";
        std::string rest = result.output.substr(at + 6);
        rest.erase(0, rest.find_first_not_of(' '));
        return rest.substr(0, rest.find_first_of("\r\n"));
    }

    void setDefault(const std::string& key, const std::string& text) const
    {
        ASSERT_EQ(prefix().run({"reg", "add", key, "/ve", "/d", text, "/reg:32", "/f"}).exitCode, 0);
    }

    std::optional<WineValueData> inFile(const char* file, const std::string& key, const std::string& name) const
    {
        const auto parsed = WineRegistryFile::parse(readWholeFile(prefix().path() / file).value_or(""));
        return parsed ? parsed->value(key, name) : std::nullopt;
    }
};

TEST_F(RegistryThroughServer, DefaultValuesOfTheKeysSurviveSaveTheLegacyEditorAndRun)
{
    const std::string keys[] = {"HKCU\\Software\\Battle.Net\\Configuration",
                                "HKLM\\Software\\Battle.Net\\Configuration",
                                "HKLM\\Software\\Blizzard Entertainment\\Starcraft"};
    for (const bool serverUp : {true, false}) {
        SCOPED_TRACE(serverUp ? "with a server" : "without a server");
        prefix().startServer();
        for (const std::string& key : keys)
            setDefault(key, "installer default");
        if (!serverUp)
            prefix().stopServer();
        ASSERT_EQ(wineServerRunning(prefix().path()), serverUp);

        // As the handlers do it: Save, open and save the legacy address, Run.
        WinePrefixRegistry backend(prefix().wine());
        {
            TRegistry registry(backend);
            registry.OpenKey(kGatewayKey);
            registry.WriteBinaryData("Battle.net gateways", std::string("1001\0"
                                                                        "01\0\0",
                                                                        9));
        }
        for (int i = 0; i < 2; ++i) {
            TRegistry registry(backend);
            registry.setRootKey(RootKey::LocalMachine);
            registry.OpenKey(kGatewayKey);
            if (i == 0)
                registry.ReadString("Server List");
            else
                registry.WriteString("Server List", "legacy.example");
        }
        {
            TRegistry registry(backend);
            registry.setRootKey(RootKey::LocalMachine);
            registry.OpenKey(kInstallKey);
            startCommandLineInPrefix(registry.ReadString("Program"), prefix().wine());
        }

        prefix().startServer();
        for (const std::string& key : keys)
            EXPECT_EQ(defaultValue(key), "installer default") << key;
        EXPECT_EQ(regQuery(keys[1], "Server List"), "REG_SZ    legacy.example");
        prefix().stopServer();
    }
}

TEST_F(RegistryThroughServer, SaveLandsExactlyWithTheServerUpAndWithout)
{
    expectSaveLandsExactly(prefix());
}

TEST_F(RegistryThroughServer, TheLegacyAddressRoundTripsInTheGamesView)
{
    expectLegacyAddressRoundTrips(prefix());
}

// The helper processes now running in the prefix (an ended one that waits to be reaped has no
// command line): another test's or program's helpers on the machine are not counted.
int runningHelpers(const fs::path& prefix)
{
    return static_cast<int>(prefixProcesses(prefix, "quorvane-wine-helper").size());
}

// Our children that have ended and wait to be reaped.
int zombieChildren()
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = readProcFile(entry.path() / "stat");
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(nameEnd + 1));
        char state = 0;
        long parent = 0;
        fields >> state >> parent;
        count += state == 'Z' && parent == ::getpid();
    }
    return count;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds most)
{
    const auto end = std::chrono::steady_clock::now() + most;
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return done();
}

// The first click starts the helper, the following ones reuse it: a $WINE that counts its starts.
// Run reads and starts in a helper of its own (the game takes the player's environment): one Wine
// start, with a kept helper or without. The helper does not outlive its use: 5 s without a click,
// our end, or the server's.
TEST_F(RegistryThroughServer, OneWineStartServesTheFollowingClicksAndEndsWhenIdle)
{
    std::string folder = (fs::temp_directory_path() / "quorvane-counting-wine-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(folder.data()));
    const fs::path starts = fs::path(folder) / "starts", wrapper = fs::path(folder) / "wine";
    std::ofstream(wrapper) << "#!/bin/sh\necho start >> '" << starts.string() << "'\nexec wine \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    ScopedEnv wine("WINE", wrapper.c_str());
    const auto startsSoFar = [&] {
        std::ifstream in(starts);
        int lines = 0;
        for (std::string line; std::getline(in, line);)
            ++lines;
        return lines;
    };
    prefix().startServer();
    WinePrefixRegistry backend(prefix().wine());
    {
        TRegistry registry(backend);
        registry.setRootKey(RootKey::LocalMachine);
        registry.OpenKey(kInstallKey);
        registry.WriteString("Program", "C:\\missing.exe");
    }
    prefix().wine().helper.stop();
    int before = startsSoFar();
    const std::function<void(TRegistry&)> handlers[] = {
        [](TRegistry& r) {
            r.OpenKey(kGatewayKey);
            r.WriteBinaryData("Battle.net gateways", std::string("1001\0"
                                                                 "01\0\0",
                                                                 9));
        },
        [](TRegistry& r) {
            r.setRootKey(RootKey::LocalMachine);
            r.OpenKey(kGatewayKey);
            r.ReadString("Server List");
        },
        [](TRegistry& r) {
            r.setRootKey(RootKey::LocalMachine);
            r.OpenKey(kGatewayKey);
            r.WriteString("Server List", "x");
        },
        [&](TRegistry&) {
            EXPECT_EQ(runsReadAndStart(prefix().wine()).value_or(GameStart{}).commandLine, "C:\\missing.exe");
        },
    };
    const int expected[] = {1, 0, 0, 1};
    for (std::size_t i = 0; i < std::size(handlers); ++i) {
        {
            TRegistry registry(backend);
            handlers[i](registry);
        }
        EXPECT_EQ(startsSoFar() - before, expected[i]) << "handler " << i;
        before = startsSoFar();
    }
    EXPECT_EQ(runningHelpers(prefix().path()), 1);
    EXPECT_TRUE(waitUntil([&] { return runningHelpers(prefix().path()) == 0; }, std::chrono::seconds(10)))
        << "left after 10 s";
    // Ended by itself, it waits to be reaped, which the program does now and then.
    EXPECT_GE(zombieChildren(), 1);
    prefix().wine().helper.reapEnded();
    EXPECT_EQ(zombieChildren(), 0);
    // Run without a kept helper: still one.
    {
        TRegistry registry(backend);
        handlers[3](registry);
    }
    EXPECT_EQ(startsSoFar() - before, 1);
    before = startsSoFar();
    // Started again at the next click, and gone with the server.
    {
        TRegistry registry(backend);
        handlers[1](registry);
    }
    EXPECT_EQ(startsSoFar() - before, 1);
    EXPECT_EQ(runningHelpers(prefix().path()), 1);
    prefix().stopServer();
    EXPECT_TRUE(waitUntil([&] { return runningHelpers(prefix().path()) == 0; }, std::chrono::seconds(5)))
        << "left after the server";
    fs::remove_all(folder);
}

// Killed with SIGKILL, we leave no helper behind: its input closes and it ends, and one that
// waits on a stopped server is killed with us.
TEST_F(RegistryThroughServer, NoHelperOutlivesAKilledProgram)
{
    for (const bool serverStopped : {false, true}) {
        SCOPED_TRACE(serverStopped ? "server stopped" : "server running");
        prefix().startServer();
        int ready[2], go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t program = ::fork();
        if (program == 0) {
            WinePrefixRegistry backend(prefix().wine());
            const auto read = [&] {
                return backend.queryValue(RootKey::CurrentUser, kGatewayKey, "Battle.net gateways");
            };
            const char done = read().status == ValueQuery::Unreadable ? 'n' : 'y';
            (void)!::write(ready[1], &done, 1);
            char next = 0;
            if (::read(go[0], &next, 1) == 1)
                read(); // waits on the stopped server
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        char done = 0;
        ASSERT_EQ(::read(ready[0], &done, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(done, 'y');
        EXPECT_EQ(runningHelpers(prefix().path()), 1);
        const std::optional<pid_t> server = runningServerPid(prefix().path());
        if (serverStopped) {
            ASSERT_TRUE(server);
            ::kill(*server, SIGSTOP);
            (void)!::write(go[1], "x", 1);
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        ::close(go[1]);
        ::kill(program, SIGKILL);
        ::waitpid(program, nullptr, 0);
        EXPECT_TRUE(waitUntil([&] { return runningHelpers(prefix().path()) == 0; }, std::chrono::seconds(3)));
        if (server)
            ::kill(*server, SIGCONT);
        prefix().stopServer();
    }
}

TEST_F(RegistryThroughServer, ASaveIsSeenByAServerStartedWithAnotherTmpdir)
{
    if (wineTakesNoTmpdir())
        GTEST_SKIP() << "this Wine aborts when it is given a TMPDIR";
    prefix().stopServer();
    std::string folder = (fs::temp_directory_path() / "quorvane-other-tmp-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(folder.data()));
    prefix().startServer(folder);
    // Our TMPDIR does not lead to the server's folder; the server's working folder does.
    ASSERT_FALSE(runningServerFolders(prefix().path()).empty());
    ASSERT_TRUE(wineServerRunning(prefix().path()));

    const std::string key = "Software\\Battle.Net\\Configuration";
    const std::string gateways = std::string("1001\0"
                                             "07\0other.tmpdir\0"
                                             "9\0Seen\0\0",
                                             29);
    WinePrefixRegistry registry(prefix().wine());
    ASSERT_TRUE(registry.createKey(RootKey::CurrentUser, key));
    ASSERT_TRUE(registry.setValue(RootKey::CurrentUser, key, "Battle.net gateways", {RegType::Binary, gateways}));
    // Our helper reached that server rather than starting a second one for the prefix.
    EXPECT_EQ(runningServerFolders(prefix().path()).size(), 1u);
    {
        // Wine's reg, from the server's own TMPDIR: it finds that server.
        ScopedEnv serversTmpdir("TMPDIR", folder.c_str());
        EXPECT_EQ(regQuery("HKCU\\" + key, "Battle.net gateways"), "REG_BINARY    " + upperHex(gateways));
    }

    prefix().stopServer(folder);
    ASSERT_FALSE(wineServerRunning(prefix().path()));
    EXPECT_EQ(inFile("user.reg", key, "Battle.net gateways"), (WineValueData{RegType::Binary, gateways}));
    fs::remove_all(folder);
}

// Our own TMPDIR leads nowhere near the running server: Save and Run reach that server all the
// same, with the TMPDIR the Wine in use needs (Debian's Wine 10 aborts with any TMPDIR when
// /run/user/<uid> is missing, Debian's Wine 8 finds the server through the one it started with).
TEST_F(RegistryThroughServer, SaveAndRunReachTheServerWhateverOurTmpdir)
{
    const fs::path output = installProbe(prefix().path()) / "probe-out.txt";
    const std::string line = R"("C:\Program Files\Quorvane Probe\probe.exe" -tmpdir)";
    const std::string key = "Software\\Battle.Net\\Configuration";
    const std::string gateways = std::string("1001\0"
                                             "07\0own.tmpdir\0"
                                             "9\0Mine\0\0",
                                             27);
    prefix().startServer();
    ProgramForTest program(prefix().wine());
    ASSERT_TRUE(program.set({RegType::Sz, line}));
    std::string folder = (fs::temp_directory_path() / "quorvane-own-tmp-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(folder.data()));
    {
        ScopedEnv ownTmpdir("TMPDIR", folder.c_str());
        WinePrefixRegistry registry(prefix().wine());
        EXPECT_TRUE(registry.createKeyAndSetValue(RootKey::CurrentUser, key, "Battle.net gateways",
                                                  {RegType::Binary, gateways}));
        const std::optional<Lines> ran = probeRun(output,
                                                  [&] {
                                                      const std::optional<GameStart> started =
                                                          runsReadAndStart(prefix().wine());
                                                      ASSERT_TRUE(started);
                                                      EXPECT_EQ(started->failure, "");
                                                  },
                                                  {});
        ASSERT_TRUE(ran && !ran->empty()) << "the game was not started";
        EXPECT_EQ((*ran)[0], line);
        // No second server was started for the prefix.
        EXPECT_EQ(runningServerFolders(prefix().path()).size(), 1u);
    }
    EXPECT_EQ(regQuery("HKCU\\" + key, "Battle.net gateways"), "REG_BINARY    " + upperHex(gateways));
    prefix().stopServer();
    fs::remove_all(folder);
}

// An ordinary user may not look into other users' processes: the search still finds that user's
// own server, started with another TMPDIR, and no longer once it stopped.
TEST(ServerSearch, FindsAnOrdinaryUsersServerStartedWithAnotherTmpdir)
{
    if (wineTakesNoTmpdir())
        GTEST_SKIP() << "this Wine aborts when it is given a TMPDIR";
    std::string scratch = (fs::temp_directory_path() / "quorvane-user-server-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(scratch.data()));
    const fs::path prefix = fs::path(scratch) / "prefix", tmpdir = fs::path(scratch) / "tmp";
    fs::create_directories(prefix);
    fs::create_directories(tmpdir);
    fs::permissions(scratch, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (const fs::path& folder : {prefix, tmpdir})
        tests::handToOtherUser(folder);
    const std::string wineEnv =
        "HOME=" + tmpdir.string() + " WINEPREFIX=" + prefix.string() + " TMPDIR=" + tmpdir.string();
    const std::string failure = tests::asOtherUser([&]() -> std::string {
        if (std::system(("env " + wineEnv + " wineserver -p 60").c_str()) != 0)
            return "wineserver did not start";
        std::string found;
        if (!wineServerRunning(prefix) || runningServerFolders(prefix).size() != 1)
            found = "the running server was not found";
        (void)!std::system(("env " + wineEnv + " wineserver -k; env " + wineEnv + " wineserver -w").c_str());
        if (found.empty() && wineServerRunning(prefix))
            found = "a stopped server was still found";
        return found;
    });
    EXPECT_EQ(failure, "");
    fs::remove_all(scratch);
}

TEST_F(RegistryThroughServer, TextAndLargeValuesGoThroughAServerExactly)
{
    // en_US.UTF-8 is named but not installed here: Wine would decode a command line as Latin-1.
    ScopedEnv lang("LANG", "en_US.UTF-8");
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv ctype("LC_CTYPE", nullptr);
    prefix().startServer();
    ASSERT_TRUE(wineServerRunning(prefix().path()));
    const std::string key = "Software\\Battle.Net\\Configuration\\Exact";
    std::string large(40 * 1024, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7 + i / 251);

    WinePrefixRegistry registry(prefix().wine());
    ASSERT_TRUE(registry.createKey(RootKey::LocalMachine, key));
    ASSERT_TRUE(registry.setValue(RootKey::LocalMachine, key, "Server List", {RegType::Sz, "é€ü"}));
    ASSERT_TRUE(registry.createKey(RootKey::CurrentUser, key));
    ASSERT_TRUE(registry.setValue(RootKey::CurrentUser, key, "Large", {RegType::Binary, large}));
    ASSERT_TRUE(registry.setValue(RootKey::CurrentUser, key, "Empty", {RegType::Binary, ""}));

    EXPECT_EQ(registry.queryValue(RootKey::LocalMachine, key, "Server List").value,
              (RegistryValue{RegType::Sz, "é€ü"}));
    EXPECT_EQ(registry.queryValue(RootKey::CurrentUser, key, "Large").value, (RegistryValue{RegType::Binary, large}));
    EXPECT_EQ(regQuery("HKCU\\" + key, "Empty"), "REG_BINARY    ");
    EXPECT_EQ(registry.queryValue(RootKey::CurrentUser, key, "Missing").status, ValueQuery::Missing);

    prefix().stopServer();
    // What the server saved: UTF-16 of the text, every byte of the large value.
    EXPECT_EQ(inFile("system.reg", "Software\\Wow6432Node\\Battle.Net\\Configuration\\Exact", "Server List"),
              (WineValueData{RegType::Sz, utf8ToUtf16le("é€ü") + std::string(2, '\0')}));
    EXPECT_EQ(inFile("user.reg", key, "Large"), (WineValueData{RegType::Binary, large}));
}

} // namespace
