#include "prefix_checks.h"
#include "wine_test.h"

#include "core/text/utf16.h"
#include "game/game_start.h"
#include "game/registry_access.h"
#include "game/wine/running/game_start_wine.h"
#include "game/wine/registry/wine_prefix_registry.h"
#include "game/wine/running/wine_server.h"
#include "support/wine_prefixes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(GameStart, GivesTheGameWhatWinExecGivesAWindowsProgram)
{
    if (!wineAvailable())
        GTEST_SKIP() << "Wine is not installed";
    expectRunGivesWhatWinExecGives(ScratchPrefix::shared());
}

TEST(GameStart, StartsTheGameInASessionOfItsOwnAndNothingForAMissingProgram)
{
    if (!wineAvailable())
        GTEST_SKIP() << "Wine is not installed";
    ScratchPrefix& prefix = ScratchPrefix::shared();
    const fs::path folder = installProbe(prefix.path());
    const fs::path output = folder / "probe-out.txt";
    fs::remove(output);
    quorvane::startCommandLineInPrefix(R"("C:\Program Files\Quorvane Probe\probe.exe" -session)", prefix.wine());
    ASSERT_TRUE(waitForLines(output, std::chrono::seconds(30)));
    const std::vector<pid_t> pids = probeProcesses(prefix.path());
    EXPECT_FALSE(pids.empty());
    for (const pid_t pid : pids) {
        EXPECT_NE(::getsid(pid), ::getsid(0));
        EXPECT_NE(::getpgid(pid), ::getpgrp());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));

    // A program that does not exist: nothing starts, nothing is left behind.
    prefix.wine().helper.stop();
    fs::remove(output);
    quorvane::startCommandLineInPrefix(R"(C:\Program Files\Quorvane Probe\missing.exe)", prefix.wine());
    quorvane::startCommandLineInPrefix("", prefix.wine());
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(fs::exists(output));
}

// WinExec starts nothing for a line of blanks, so Wine is not started for one either.
TEST(GameStart, RunWithoutAProgramStartsNoWine)
{
    if (!wineAvailable())
        GTEST_SKIP() << "Wine is not installed";
    const fs::path folder = fs::temp_directory_path() / ("quorvane-unbooted-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    quorvane::tests::makeWinePrefix(folder, "win64", quorvane::tests::GameInstall::EmptyKey);
    const std::string before = quorvane::tests::folderListing(folder);
    quorvane::WineContext wine(folder);
    wine.helper.folders = testHelperFolders();
    for (const std::string line : {"", "   ", "\t", "\r\n", " \t\r\n"})
        EXPECT_EQ(quorvane::startCommandLineInPrefix(line, wine), "");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(quorvane::wineServerRunning(folder));
    EXPECT_EQ(quorvane::tests::folderListing(folder), before);
    fs::remove_all(folder);
}

// The helper runs quietly (WINEDEBUG=-all); the game it starts gets the player's own WINEDEBUG, as
// when the player starts it with wine.
TEST(GameStart, TheGameGetsThePlayersWinedebug)
{
    if (!wineAvailable())
        GTEST_SKIP() << "Wine is not installed";
    ScratchPrefix& prefix = ScratchPrefix::shared();
    const fs::path folder = installProbe(prefix.path());
    const fs::path output = folder / "probe-out.txt";
    for (const std::string debug : {"-all,err+module", ""}) {
        SCOPED_TRACE("WINEDEBUG=" + debug);
        const ScopedEnv playersDebug("WINEDEBUG", debug.empty() ? nullptr : debug.c_str());
        const std::optional<Lines> seen =
            probeRun(output,
                     [&] {
                         EXPECT_EQ(quorvane::startCommandLineInPrefix(R"("C:\Program Files\Quorvane Probe\probe.exe")",
                                                                      prefix.wine()),
                                   "");
                     },
                     {});
        ASSERT_TRUE(seen && seen->size() >= 4) << "the probe did not start";
        EXPECT_EQ((*seen)[3], debug.empty() ? "no WINEDEBUG" : "WINEDEBUG=" + debug);
    }
}

TEST(GameStart, WithTheServerUpOneHelperRunReadsAndStarts)
{
    if (!wineAvailable())
        GTEST_SKIP() << "Wine is not installed";
    expectOneHelperRunReadsAndStarts(ScratchPrefix::shared());
}

// With the server up one Wine start reads and starts. Where Wine refuses it, Wine's own words are
// the message, and nothing is tried again: the game starts at most once, within the deadline.
TEST(GameStart, WithTheServerUpWinesRefusalIsNamedAndTheGameStartsAtMostOnce)
{
    if (!wineAvailable())
        GTEST_SKIP() << "Wine is not installed";
    ScratchPrefix& prefix = ScratchPrefix::shared();
    const fs::path output = installProbe(prefix.path()) / "probe-out.txt";
    const std::string line = R"("C:\Program Files\Quorvane Probe\probe.exe" -refused)";
    const fs::path folder = fs::temp_directory_path() / ("quorvane-refusing-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path calls = folder / "calls";
    ProgramForTest program(prefix.wine());
    ASSERT_TRUE(program.set({quorvane::RegType::Sz, line}));
    const std::string refuse = "echo 'wine: refusing for a test' >&2; exit 3; ";
    struct Case {
        std::string name;
        std::string script; // before `exec wine "$@"`; empty: no such program
        std::string thrown; // the message, or nothing thrown
        std::string failure;
        int wineCalls;
        bool starts;
    };
    const Case cases[] = {
        // One Wine start reads and starts: a refusal is Wine's last word, named, and not tried again.
        {"no Wine", "", "Failed to get data for 'Program'\nWine was not found: ", "", 0, false},
        {"refuses", refuse, "Failed to get data for 'Program'\nwine: refusing for a test", "", 1, false},
        {"refuses the player's environment", "if [ \"$WINEDEBUG\" != -all ]; then " + refuse + "fi\n",
         "Failed to get data for 'Program'\nwine: refusing for a test", "", 1, false},
        {"answers too slowly", "sleep 5; " + refuse, "Failed to get data for 'Program'\nWine gave no answer within 3 s",
         "", 1, false},
        // Its reply cut short after the marker: the helper ran, the game started, and nothing is
        // tried again.
        {"cuts the reply", "wine \"$@\" | head -c 12; exit 0\n",
         "Failed to get data for 'Program'\nWine ended without an answer", "", 1, true},
    };
    // Not the helper's quiet -all, so that a Wine can tell the player's environment from it.
    const ScopedEnv playersDebug("WINEDEBUG", "fixme-all");
    prefix.startServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(calls);
        fs::remove(output);
        const fs::path wine = c.script.empty() ? folder / "missing" : folder / "wine";
        if (!c.script.empty()) {
            // Answers the question for its release as Wine does; misbehaves only when it starts the helper.
            std::ofstream(wine) << "#!/bin/sh\n[ \"$1\" = --version ] && exec wine \"$@\"\necho call >> '"
                                << calls.string() << "'\n"
                                << c.script << "\nexec wine \"$@\"\n";
            fs::permissions(wine, fs::perms::owner_all);
        }
        const ScopedEnv wineEnv("WINE", wine.c_str());
        prefix.wine().helper.stop();
        prefix.wine().helper.setDeadline(std::chrono::seconds(c.name == "answers too slowly" ? 3 : 15));
        const auto start = Clock::now();
        try {
            const std::optional<GameStart> started = runsReadAndStart(prefix.wine());
            EXPECT_EQ(c.thrown, "");
            ASSERT_TRUE(started);
            EXPECT_EQ(started->commandLine, line);
            EXPECT_EQ(started->failure, c.failure);
        } catch (const quorvane::ERegistryUnreadable& error) {
            EXPECT_NE(c.thrown, "");
            EXPECT_EQ(std::string(error.what()).rfind(c.thrown, 0), 0u) << error.what();
        }
        EXPECT_LT(Clock::now() - start, prefix.wine().helper.deadline() + std::chrono::milliseconds(1500))
            << "the click outlived its deadline";
        std::ifstream callLog(calls);
        int wineCalls = 0;
        for (std::string call; std::getline(callLog, call);)
            ++wineCalls;
        EXPECT_EQ(wineCalls, c.wineCalls);
        if (c.starts) {
            EXPECT_TRUE(waitForLines(output, std::chrono::seconds(30)));
            std::this_thread::sleep_for(std::chrono::milliseconds(2200));
        } else {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            EXPECT_FALSE(fs::exists(output)) << "the game was started";
        }
    }
    prefix.wine().helper.setDeadline(std::chrono::seconds(15));
    prefix.stopServer();
    fs::remove_all(folder);
}

} // namespace
