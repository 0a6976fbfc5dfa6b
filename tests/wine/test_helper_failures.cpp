// What a player meets outside a plain 64-bit prefix with the system's Wine: a wrapper that prints,
// a server that does not answer, a helper or a Wine that is missing, a 32-bit prefix, a launcher's
// own Wine build. Every failure is named, and a value that could not be read is never taken for
// "no value".
#include "prefix_checks.h"
#include "wine_test.h"

#include "game/registry_access.h"
#include "game/game_start.h"
#include "game/wine/running/game_start_wine.h"
#include "game/wine/registry/wine_prefix_registry.h"
#include "game/wine/running/wine_server.h"
#include "support/atomic_file.h"
#include "support/wine_prefixes.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace quorvane;
using Clock = std::chrono::steady_clock;

const std::string gatewayKey = "Software\\Battle.Net\\Configuration";

int runWithPrefix(const fs::path& prefix, std::vector<std::string> argv)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with("WINEPREFIX="))
            env.emplace_back(*entry);
    env.push_back("WINEPREFIX=" + prefix.string());
    std::vector<char*> args, envp;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0)
        ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

// A Wine server for a prefix of the test's own, as a running game keeps one: started with the given
// wineserver program, stopped at the end.
class ServerFor {
public:
    ServerFor(fs::path prefix, const std::string& wineserver = "wineserver")
        : prefix_(std::move(prefix))
    {
        runWithPrefix(prefix_, {wineserver, "-p"});
        for (int i = 0; i < 200 && !wineServerRunning(prefix_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ~ServerFor()
    {
        if (const auto pid = runningServerPid(prefix_))
            ::kill(*pid, SIGCONT);
        runWithPrefix(prefix_, {"wineserver", "-k"});
        for (int i = 0; i < 400 && wineServerRunning(prefix_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }

private:
    fs::path prefix_;
};

// A folder of the test's own, removed at its end.
class Scratch {
public:
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "quorvane-helper-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class HelperFailures : public WineTest {
protected:
    void SetUp() override
    {
        WineTest::SetUp();
        ::unsetenv("WINE");
    }
    void TearDown() override { ::unsetenv("WINE"); }
    // The program's Wine side for a prefix of the test's own.
    static std::unique_ptr<WineContext> wineFor(const fs::path& game)
    {
        auto wine = std::make_unique<WineContext>(game);
        wine->helper.folders = testHelperFolders();
        return wine;
    }
    Scratch scratch_;
};

// Wine prints some failures on stdout ("Application could not be started…"), and so may a
// launcher's wrapper: the reply is found behind them, and a long value comes back whole.
TEST_F(HelperFailures, TheReplyIsFoundBehindWhatAWrapperPrints)
{
    const fs::path wrapper = scratch_.path() / "wine-wrapper";
    tests::writeFile(wrapper,
                     "#!/bin/sh\necho 'Application could not be started, or no application associated with the "
                     "specified file.'\nprintf 'QWR1 half a line'\nexec wine \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    ::setenv("WINE", wrapper.c_str(), 1);
    prefix().startServer();
    WinePrefixRegistry registry(prefix().wine());
    std::string address;
    for (int i = 0; address.size() < 2006; ++i)
        address += "server" + std::to_string(i) + ".example;";
    address.resize(2006);
    ASSERT_TRUE(
        registry.createKeyAndSetValue(RootKey::LocalMachine, gatewayKey, "Server List", {RegType::Sz, address}));
    const ValueQuery read = registry.createKeyAndQueryValue(RootKey::LocalMachine, gatewayKey, "Server List");
    EXPECT_EQ(read.status, ValueQuery::Found) << read.reason;
    EXPECT_EQ(read.value.data, address);
    prefix().stopServer();
}

// The window would wait on a stopped server for good: the click returns at the deadline with the
// reason, and the value is as it was.
TEST_F(HelperFailures, AServerThatDoesNotAnswerFailsAtTheDeadlineAndChangesNothing)
{
    const fs::path game = scratch_.path() / "prefix";
    tests::makeWinePrefix(game, "win64", tests::GameInstall::None);
    ServerFor server(game);
    expectAStoppedServerFailsAtTheDeadline(*wineFor(game));
}

// Before, each of these read as "no value", wrote "Failed to set data" without a reason, and Run did
// nothing without a word.
TEST_F(HelperFailures, AMissingHelperOrWineIsNamed)
{
    const fs::path game = scratch_.path() / "prefix";
    tests::makeWinePrefix(game, "win64", tests::GameInstall::None);
    ServerFor server(game);
    const fs::path empty = scratch_.path() / "no helpers";
    fs::create_directories(empty);
    struct Case {
        std::string what;
        std::function<void(WineContext&)> arrange;
        std::string reason;
    };
    const Case cases[] = {
        {"no helper", [&](WineContext& wine) { wine.helper.folders = {empty}; },
         "the helper quorvane-wine-helper64.exe was not found (looked in " + empty.string() + ")"},
        {"no Wine", [](WineContext&) { ::setenv("WINE", "/nonexistent/wine", 1); },
         "Wine was not found: '/nonexistent/wine' ($WINE) cannot be run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<WineContext> wine = wineFor(game);
        c.arrange(*wine);
        WinePrefixRegistry registry(*wine);
        const ValueQuery read = registry.createKeyAndQueryValue(RootKey::LocalMachine, gatewayKey, "Server List");
        EXPECT_EQ(read.status, ValueQuery::Unreadable);
        EXPECT_TRUE(read.reason.starts_with(c.reason)) << read.reason;
        const RegistryResult written = registry.setValue(RootKey::CurrentUser, gatewayKey, "Battle.net gateways", {});
        EXPECT_FALSE(written);
        EXPECT_TRUE(written.reason.starts_with(c.reason)) << written.reason;
        const std::string run = startCommandLineInPrefix("C:\\game.exe", *wine);
        EXPECT_TRUE(run.starts_with(c.reason)) << run;
        ::unsetenv("WINE");
    }
}

// A server may run for a folder that is no prefix (started there by hand): Wine started through it
// would make a whole new prefix there. Nothing is started and nothing is made.
TEST_F(HelperFailures, AServerForAFolderThatIsNoPrefixStartsNoWine)
{
    const fs::path folder = scratch_.path() / "no prefix";
    fs::create_directories(folder);
    ServerFor server(folder);
    ASSERT_TRUE(wineServerRunning(folder));
    const std::string before = tests::folderListing(folder);
    const std::unique_ptr<WineContext> wine = wineFor(folder);
    WinePrefixRegistry registry(*wine);
    EXPECT_EQ(registry.createKeyAndQueryValue(RootKey::LocalMachine, gatewayKey, "Program").status,
              ValueQuery::Missing);
    const RegistryResult written =
        registry.createKeyAndSetValue(RootKey::CurrentUser, gatewayKey, "Battle.net gateways", {});
    EXPECT_FALSE(written);
    EXPECT_EQ(written.reason, notAWinePrefixMessage(folder));
    EXPECT_EQ(startCommandLineInPrefix("C:\\game.exe", *wine), notAWinePrefixMessage(folder));
    EXPECT_EQ(wine->helper.starts(), 0u);
    EXPECT_EQ(tests::folderListing(folder), before);
}

// A 64-bit program cannot start in a 32-bit prefix: the 32-bit helper is chosen there, and what
// Wine says when it cannot run is the reason (here, without Debian's wine32, Wine's 64-bit loader
// refuses any program in such a prefix, which is what a player without wine32 sees too).
TEST_F(HelperFailures, A32BitPrefixGetsThe32BitHelperAndWinesRefusalIsNamed)
{
    const fs::path game = scratch_.path() / "prefix32";
    tests::makeWinePrefix(game, "win32", tests::GameInstall::None);
    const auto helperOf = [](const fs::path& prefix) { return helperFileName(WinePrefix::at(prefix).arch); };
    EXPECT_EQ(helperOf(game), "quorvane-wine-helper32.exe");
    const std::optional<fs::path> helper = findHelper(testHelperFolders(), WinePrefix::at(game).arch);
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->filename(), "quorvane-wine-helper32.exe");
    tests::makeWinePrefix(scratch_.path() / "prefix64", "win64", tests::GameInstall::None);
    EXPECT_EQ(helperOf(scratch_.path() / "prefix64"), "quorvane-wine-helper64.exe");
    tests::makeWinePrefix(scratch_.path() / "no-arch", "", tests::GameInstall::None);
    EXPECT_EQ(helperOf(scratch_.path() / "no-arch"), "quorvane-wine-helper32.exe");

    ServerFor server(game);
    WinePrefixRegistry registry(game, testHelperFolders());
    const RegistryResult written = registry.setValue(RootKey::CurrentUser, gatewayKey, "Battle.net gateways", {});
    const ValueQuery read = registry.queryValue(RootKey::LocalMachine, gatewayKey, "Server List");
    const std::string refusal =
        "wine: '" + game.string() + "' is a 32-bit installation, it cannot support 64-bit applications.";
    if (fs::exists("/usr/lib/wine/wine")) {
        // A 32-bit Wine is installed: the helper runs.
        EXPECT_TRUE(written) << written.reason;
        EXPECT_EQ(read.status, ValueQuery::Missing) << read.reason;
    } else {
        EXPECT_EQ(written.reason, refusal);
        EXPECT_EQ(read.status, ValueQuery::Unreadable);
        EXPECT_EQ(read.reason, refusal);
    }
}

// A game launcher runs the game with a Wine build of its own, whose server speaks its own protocol:
// the helper is started with the Wine beside the running server, not the one in PATH.
TEST_F(HelperFailures, TheWineBesideTheRunningServerIsUsed)
{
    const fs::path build = scratch_.path() / "launcher wine" / "bin";
    fs::create_directories(build);
    fs::copy_file("/usr/lib/wine/wineserver64", build / "wineserver");
    const fs::path log = scratch_.path() / "used";
    tests::writeFile(build / "wine64", "#!/bin/sh\n[ \"$1\" = --version ] || echo used >> '" + log.string()
                                           + "'\nexec /usr/lib/wine/wine64 \"$@\"\n");
    fs::permissions(build / "wine64", fs::perms::owner_all);
    const fs::path game = scratch_.path() / "prefix";
    tests::makeWinePrefix(game, "win64", tests::GameInstall::None);
    ServerFor server(game, (build / "wineserver").string());
    ASSERT_EQ(runningServerProgram(game), build / "wineserver");
    EXPECT_EQ(chooseWine(WinePrefix::at(game)).program, (build / "wine64").string());

    WinePrefixRegistry registry(game, testHelperFolders());
    const RegistryResult written =
        registry.createKeyAndSetValue(RootKey::LocalMachine, gatewayKey, "Server List", {RegType::Sz, "192.0.2.1"});
    EXPECT_TRUE(written) << written.reason;
    EXPECT_EQ(readWholeFile(log).value_or(""), "used\n");

    // $WINE still names the Wine to use.
    ::setenv("WINE", "/usr/bin/wine", 1);
    EXPECT_EQ(chooseWine(WinePrefix::at(game)).program, "/usr/bin/wine");
}

// Without a running server: $WINE, then the Wine the prefix's launcher records (its 64-bit
// loader for a 64-bit prefix), then PATH's, which stands in for a recorded one that is gone only
// as such.
TEST_F(HelperFailures, TheOrderOfTheWineChoice)
{
    const fs::path bin = scratch_.path() / "runner/bin";
    const fs::path onPath = scratch_.path() / "path";
    for (const fs::path& program : {bin / "wine", bin / "wine64", onPath / "wine"}) {
        tests::writeFile(program, "#!/bin/sh\n");
        fs::permissions(program, fs::perms::owner_all);
    }
    const fs::path gone = scratch_.path() / "gone/bin/wine";
    const ScopedEnv path("PATH", onPath.c_str());
    using Source = WineChoice::Source;
    struct Case {
        const char* name;
        WineArch arch;
        std::optional<RecordedWine> recorded;
        const char* wine; // $WINE
        fs::path program;
        Source source;
        bool standsIn;
    };
    const Case cases[] = {
        {"nothing recorded", WineArch::Win64, std::nullopt, nullptr, onPath / "wine", Source::Path, false},
        {"a build, 64-bit", WineArch::Win64, RecordedWine{"Lutris", "b", bin / "wine"}, nullptr, bin / "wine64",
         Source::Launcher, false},
        {"a build, 32-bit", WineArch::Win32, RecordedWine{"Lutris", "b", bin / "wine"}, nullptr, bin / "wine",
         Source::Launcher, false},
        {"the system's", WineArch::Win64, RecordedWine{"Bottles", "sys-wine-8.0", std::nullopt}, nullptr,
         onPath / "wine", Source::Launcher, false},
        {"a build that is gone", WineArch::Win64, RecordedWine{"Steam", "Proton 8.0", gone}, nullptr, onPath / "wine",
         Source::Path, true},
        {"$WINE over all", WineArch::Win64, RecordedWine{"Lutris", "b", bin / "wine"}, "/bin/true", "/bin/true",
         Source::WineVariable, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv wine("WINE", c.wine);
        WinePrefix prefix = WinePrefix::at(scratch_.path() / "no server here");
        prefix.arch = c.arch;
        prefix.wine = c.recorded;
        const WineChoice choice = chooseWine(prefix);
        EXPECT_EQ(choice.program, c.program.string());
        EXPECT_TRUE(choice.found);
        EXPECT_EQ(choice.source, c.source);
        EXPECT_EQ(choice.missingRecorded.has_value(), c.standsIn);
    }
}

} // namespace
