#include "prefix_checks.h"

#include "core/text/utf16.h"
#include "game/gateway_list.h"
#include "game/game_start.h"
#include "game/wine/run_game.h"
#include "game/registry_access.h"
#include "game/wine/run_game.h"
#include "game/wine/running/game_start_wine.h"
#include "game/wine/running/wine_server.h"
#include "support/atomic_file.h"
#include "support/gateway_bytes.h"
#include "support/registry_file_model.h"
#include "wine_test.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iostream>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;
using namespace quorvane;
using Clock = std::chrono::steady_clock;

namespace {

const std::string configuration = "Software\\Battle.Net\\Configuration";
const char* const legacyValue = "Server List";

std::optional<WineRegistryFile> registryFile(const ScratchPrefix& prefix, const char* name)
{
    return WineRegistryFile::parse(readWholeFile(prefix.path() / name).value_or(""));
}

// A 32-bit prefix has one view of the registry: Wine makes no Wow6432Node there, and neither may we.
void expectNoWow6432Node(const ScratchPrefix& prefix)
{
    if (prefix.arch() != WineArch::Win32)
        return;
    for (const char* file : {"system.reg", "user.reg"})
        EXPECT_EQ(readWholeFile(prefix.path() / file).value_or("").find("Wow6432Node"), std::string::npos) << file;
}

// Sends SIGCONT at the end of the scope, so that a failed check leaves no stopped server behind.
struct ResumeAtEnd {
    pid_t pid;
    ~ResumeAtEnd() { ::kill(pid, SIGCONT); }
};

} // namespace

std::optional<Lines> probeRun(const fs::path& output, const std::function<void()>& start, const fs::path& folder)
{
    fs::remove(output);
    const fs::path ourFolder = fs::current_path();
    if (!folder.empty())
        fs::current_path(folder);
    start();
    fs::current_path(ourFolder);
    std::optional<Lines> lines = waitForLines(output, std::chrono::seconds(30));
    // The probe lingers; let it go before the next run writes the same file.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    return lines;
}

ProgramForTest::ProgramForTest(WineContext& wine)
    : registry_(wine)
    , before_(registry_.createKeyAndQueryValue(RootKey::LocalMachine, gameInstallKey, gameCommandLineValue))
{
}

ProgramForTest::~ProgramForTest()
{
    set(before_.status == ValueQuery::Found ? before_.value : RegistryValue{RegType::Sz, ""});
}

bool ProgramForTest::set(const RegistryValue& value)
{
    return bool(registry_.createKeyAndSetValue(RootKey::LocalMachine, gameInstallKey, gameCommandLineValue, value));
}

void expectSaveLandsExactly(ScratchPrefix& prefix)
{
    for (const bool serverUp : {true, false}) {
        SCOPED_TRACE(serverUp ? "with the server up" : "without a server");
        // A value of each run's own, so that the second cannot pass on what the first left.
        const std::string gateways = nulStrings({"1001", serverUp ? "01" : "02", "west.gateway.example", "9",
                                                 "Caf\xe9 West", "east.gateway.example", "8", serverUp ? "Up" : "Down"})
                                     + officialGatewaysAndEnd;
        if (serverUp)
            prefix.startServer();
        else
            prefix.stopServer();
        ASSERT_EQ(wineServerRunning(prefix.path()), serverUp);
        WinePrefixRegistry backend(prefix.wine());
        {
            TRegistry registry(backend);
            registry.OpenKey(configurationKey);
            registry.WriteBinaryData(gatewayValueName, gateways);
        }
        EXPECT_EQ(prefix.query("HKCU\\" + configuration, gatewayValueName), "REG_BINARY    " + upperHex(gateways));
        prefix.stopServer();
        const std::optional<WineRegistryFile> userReg = registryFile(prefix, "user.reg");
        ASSERT_TRUE(userReg);
        EXPECT_EQ(userReg->value(configuration, gatewayValueName), (WineValueData{RegType::Binary, gateways}));
        expectNoWow6432Node(prefix);
    }
}

void expectLegacyAddressRoundTrips(ScratchPrefix& prefix)
{
    std::string longAddress;
    for (int i = 0; longAddress.size() < 2006; ++i)
        longAddress += "server" + std::to_string(i) + ".example;";
    longAddress.resize(2006);
    struct Case {
        const char* lcAll;
        std::string address;
    };
    const Case cases[] = {
        {nullptr, longAddress},
        {nullptr, "caf\u00e9-\u20ac.example"}, // Windows-1252
        // Windows-1251: Wine follows LC_ALL as written even where that locale is not installed.
        {"ru_RU.UTF-8", "\u0441\u0435\u0440\u0432\u0435\u0440.example"},
    };
    // Where the 32-bit game finds its HKLM key in system.reg.
    const std::string gameView =
        prefix.arch() == WineArch::Win64 ? "Software\\Wow6432Node\\Battle.Net\\Configuration" : configuration;
    for (const Case& c : cases) {
        const ScopedEnv locale("LC_ALL", c.lcAll);
        for (const bool serverUp : {true, false}) {
            SCOPED_TRACE(std::string(serverUp ? "with the server up, " : "without a server, ") + "address "
                         + c.address.substr(0, 24));
            if (serverUp)
                prefix.startServer();
            else
                prefix.stopServer();
            // Each run its own text, so that the second cannot pass on what the first left.
            const std::string address = serverUp ? c.address : c.address.substr(0, c.address.size() - 1) + "!";
            WinePrefixRegistry backend(prefix.wine());
            const auto editor = [&] {
                TRegistry registry(backend);
                registry.setRootKey(RootKey::LocalMachine);
                registry.OpenKey(configurationKey);
                return registry;
            };
            editor().WriteString(legacyValue, address);
            EXPECT_EQ(editor().ReadString(legacyValue), address);
            EXPECT_EQ(wineServerRunning(prefix.path()), serverUp);
            // Wine's reg prints text in the OEM code page: it reads back the plain ASCII value.
            if (c.address == longAddress) {
                EXPECT_EQ(prefix.query("HKLM\\" + configuration, legacyValue, prefix.arch() == WineArch::Win64),
                          "REG_SZ    " + address);
            }
            prefix.stopServer();
            const std::optional<WineRegistryFile> systemReg = registryFile(prefix, "system.reg");
            ASSERT_TRUE(systemReg);
            EXPECT_EQ(systemReg->value(gameView, legacyValue),
                      (WineValueData{RegType::Sz, utf8ToUtf16le(address) + std::string(2, '\0')}));
        }
    }
    expectNoWow6432Node(prefix);
}

void expectRunGivesWhatWinExecGives(ScratchPrefix& prefix)
{
    const fs::path folder = installProbe(prefix.path());
    const fs::path output = folder / "probe-out.txt";
    const std::string exe = R"(C:\Program Files\Quorvane Probe\probe.exe)";
    const std::string quotedExe = "\"" + exe + "\"";

    struct Case {
        std::string line;     // as stored in the registry
        bool fromProbeFolder; // started with our current folder in the probe's folder
        std::string expected; // GetCommandLineA of the probe, where Wine's rule makes it plain
    };
    // Wine's CreateProcess puts quotes around an unquoted program path that holds a blank and
    // keeps the rest of the line verbatim.
    const Case cases[] = {
        {quotedExe + R"( -x "a b")", false, quotedExe + R"( -x "a b")"},
        {exe, true, quotedExe},
        {exe + R"(  -x   a""b  "trail\\")", false, quotedExe + R"(  -x   a""b  "trail\\")"},
        {R"(C:\Program Files\Quorvane Probe\probe -no-exe)", false, ""},
        {"C:/Program Files/Quorvane Probe/probe.exe -fwd C:/x/y", false, ""},
        {R"(c:\PROGRAM FILES\quorvane probe\Probe.EXE)", false, ""},
        {quotedExe + R"(-glued "x"y)", false, quotedExe + R"(-glued "x"y)"},
        {exe + " & echo $HOME > out | x; `id` <in", false, quotedExe + " & echo $HOME > out | x; `id` <in"},
        {"probe.exe -relative", true, ""},
        {"probe -relative-no-exe", true, ""},
    };

    const fs::path lineFile = prefix.path() / "drive_c" / "quorvane-line.txt";
    // The helper kept by earlier registry tests is a child of ours too; Run must leave none.
    prefix.wine().helper.stop();
    for (const Case& c : cases) {
        SCOPED_TRACE("line: [" + c.line + "]");
        const fs::path from = c.fromProbeFolder ? folder : fs::path();
        std::ofstream(lineFile, std::ios::binary) << c.line;
        const std::optional<Lines> reference = probeRun(
            output,
            [&] {
                prefix.run({QUORVANE_WINEXEC_REFERENCE, R"(C:\quorvane-line.txt)"});
            },
            from);
        ASSERT_TRUE(reference && reference->size() >= 4) << "WinExec started nothing";

        const std::optional<Lines> ours = probeRun(
            output,
            [&] {
                EXPECT_EQ(startCommandLineInPrefix(c.line, prefix.wine()), "");
                // It returns without waiting for the game: the probe has not written its report yet,
                // or it still runs (it lingers two seconds after writing).
                EXPECT_TRUE(!fs::exists(output) || !probeProcesses(prefix.path()).empty());
                // Nothing of ours is left to reap: neither a zombie nor a running child.
                errno = 0;
                EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
                EXPECT_EQ(errno, ECHILD);
            },
            from);
        ASSERT_TRUE(ours && ours->size() >= 4) << "the probe did not start";
        std::cout << "  line:         " << c.line << "\n  program saw:  " << (*ours)[0] << "\n";
        EXPECT_EQ(*ours, *reference); // command line, current folder, show state, argv
        EXPECT_EQ((*ours)[2], "9");   // SW_RESTORE
        if (!c.expected.empty()) {
            EXPECT_EQ((*ours)[0], c.expected);
        }
    }
}

void expectOneHelperRunReadsAndStarts(ScratchPrefix& prefix)
{
    const fs::path output = installProbe(prefix.path()) / "probe-out.txt";
    const std::string line = R"("C:\Program Files\Quorvane Probe\probe.exe" -x "a b")";
    prefix.stopServer();
    ProgramForTest program(prefix.wine());
    ASSERT_TRUE(program.set({RegType::Sz, line}));
    EXPECT_EQ(runsReadAndStart(prefix.wine()), std::nullopt); // no server: Run reads the files

    prefix.startServer();
    const std::optional<Lines> apart = probeRun(output, [&] { startCommandLineInPrefix(line, prefix.wine()); }, {});
    ASSERT_TRUE(apart && apart->size() >= 4);
    EXPECT_EQ((*apart)[0], line);

    struct Case {
        RegistryValue value;
        std::optional<std::string> read; // nothing: the read refuses the value
        bool starts;
    };
    const Case cases[] = {
        {{RegType::Sz, line}, line, true},
        {{RegType::ExpandSz, line}, line, true},
        {{RegType::Sz, " \t "}, " \t ", false},
        {{RegType::Binary, utf8ToUtf16le(line) + std::string(2, '\0')}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.value.type) + ": [" + c.value.data + "]");
        ASSERT_TRUE(program.set(c.value));
        const std::size_t starts = prefix.wine().helper.starts();
        const auto readAndStart = [&] {
            if (c.read) {
                const std::optional<GameStart> started = runsReadAndStart(prefix.wine());
                ASSERT_TRUE(started);
                EXPECT_EQ(started->commandLine, *c.read);
                EXPECT_EQ(started->failure, "");
                return;
            }
            try {
                runsReadAndStart(prefix.wine());
                ADD_FAILURE() << "the value was read";
            } catch (const ERegistryException& error) {
                EXPECT_STREQ(error.what(), "Invalid data type for 'Program'");
            }
        };
        if (c.starts) {
            EXPECT_EQ(probeRun(output, readAndStart, {}), apart);
        } else {
            fs::remove(output);
            readAndStart();
            std::this_thread::sleep_for(std::chrono::seconds(3));
            EXPECT_FALSE(fs::exists(output)) << "the game was started";
        }
        EXPECT_EQ(prefix.wine().helper.starts() - starts, 1u);
    }

    prefix.stopServer();
}

void expectAStoppedServerFailsAtTheDeadline(WineContext& wine)
{
    WinePrefixRegistry registry(wine);
    ASSERT_TRUE(
        registry.createKeyAndSetValue(RootKey::LocalMachine, configuration, "Server List", {RegType::Sz, "kept"}));
    const std::optional<pid_t> pid = runningServerPid(wine.prefix.folder);
    ASSERT_TRUE(pid);
    ASSERT_EQ(::kill(*pid, SIGSTOP), 0);
    const ResumeAtEnd resume{*pid};
    wine.helper.setDeadline(std::chrono::seconds(2));

    TRegistry access(registry);
    access.setRootKey(RootKey::LocalMachine);
    access.OpenKey(configuration);
    const auto start = Clock::now();
    try {
        access.ReadString("Server List");
        ADD_FAILURE() << "the read gave a value";
    } catch (const ERegistryUnreadable& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Failed to get data for 'Server List'\nWine gave no answer within 2 s and was stopped");
    }
    try {
        access.WriteString("Server List", "");
        ADD_FAILURE() << "the write succeeded";
    } catch (const ERegistryException& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Failed to set data for 'Server List'\nWine gave no answer within 2 s and was stopped");
    }
    // Run reads and starts in one helper, stopped at the deadline too, and not tried again.
    try {
        runGameInPrefix(registry, {});
        ADD_FAILURE() << "Run read a value";
    } catch (const ERegistryUnreadable& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Failed to get data for 'Program'\nWine gave no answer within 2 s and was stopped");
    }
    // Three exchanges, each stopped at its deadline (before: the window waited for the server).
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));

    ASSERT_EQ(::kill(*pid, SIGCONT), 0);
    wine.helper.setDeadline(std::chrono::seconds(15));
    const ValueQuery after = registry.queryValue(RootKey::LocalMachine, configuration, "Server List");
    EXPECT_EQ(after.status, ValueQuery::Found) << after.reason;
    EXPECT_EQ(after.value.data, "kept");
}
