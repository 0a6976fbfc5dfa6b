#include "wine_test.h"

#include "game/game_start.h"
#include "game/wine/registry/wine_prefix_registry.h"
#include "game/wine/wine_platform.h"
#include "game/wine/running/wine_server.h"
#include "support/atomic_file.h"
#include "support/wine_prefixes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using quorvane::RecordedWine;

const std::string probeLine = R"("C:\Program Files\Quorvane Probe\probe.exe" -own-wine)";

// Every entry under the folder with its size and modification time: a file Wine rewrote shows.
std::string treeState(const fs::path& folder)
{
    std::vector<std::string> lines;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0)
            continue;
        lines.push_back(it->path().lexically_relative(folder).string() + " " + std::to_string(info.st_mode) + " "
                        + std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "."
                        + std::to_string(info.st_mtim.tv_nsec));
    }
    std::sort(lines.begin(), lines.end());
    std::string state;
    for (const std::string& line : lines)
        state += line + "\n";
    return state;
}

// The system's Wine as a game launcher keeps its own build: bin/wine (which logs each start and
// runs the system's loader, as a launcher's bin/wine is one) beside share/wine/wine.inf, dated as
// the prefix's stamp says.
fs::path makeRunner(const fs::path& folder, const fs::path& prefix)
{
    const fs::path wine = folder / "bin/wine";
    quorvane::tests::writeFile(wine, "#!/bin/sh\necho \"$@\" >> \"" + (folder / "starts.log").string()
                                         + "\"\nexec /usr/lib/wine/wine64 \"$@\"\n");
    fs::permissions(wine, fs::perms::owner_exec, fs::perm_options::add);
    const fs::path inf = folder / "share/wine/wine.inf";
    quorvane::tests::writeFile(inf, "[Version]\n");
    const std::string stamp = quorvane::readWholeFile(prefix / ".update-timestamp").value_or("0");
    fs::last_write_time(
        inf, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(std::stoll(stamp)))));
    return wine;
}

// Run on the game's command line as the window makes it with the platform: what the player was
// asked and told, and the error the window shows.
struct RunOutcome {
    std::vector<std::string> questions;
    std::vector<std::string> notes;
    std::string notices;
    std::string error;
};

RunOutcome run(quorvane::PrefixDecision decision, bool yes,
               std::chrono::milliseconds deadline = std::chrono::seconds(15))
{
    RunOutcome outcome;
    const fs::path settings = decision.prefix.parent_path() / "settings";
    quorvane::WinePlatform platform(std::move(decision), settings, testHelperFolders());
    platform.setPlayerContact({[&](const std::string& question) {
                                   outcome.questions.push_back(question);
                                   return yes;
                               },
                               [&](const std::string& note) {
                                   if (outcome.notes.empty() || outcome.notes.back() != note)
                                       outcome.notes.push_back(note);
                                   return true;
                               },
                               {}});
    platform.wine().helper.setDeadline(deadline);
    std::ostringstream notices;
    try {
        platform.runGame(notices);
    } catch (const std::exception& error) {
        outcome.error = error.what();
    }
    outcome.notices = notices.str();
    return outcome;
}

RunOutcome run(const fs::path& prefix, std::optional<RecordedWine> recorded, bool yes,
               std::chrono::milliseconds deadline = std::chrono::seconds(15))
{
    return run({prefix, "given", {}, std::move(recorded)}, yes, deadline);
}

// A player's home in which Lutris keeps the game in the prefix, run with its Wine build `version`
// (a folder of Lutris's runners, ~/.local/share/lutris/runners/wine/<version>); the start decides
// the prefix as the program does.
quorvane::PrefixDecision decidedInLutrisHome(const fs::path& prefix, const std::string& version)
{
    const fs::path home = prefix.parent_path() / "home";
    quorvane::tests::writeFile(home / ".config/lutris/games/starcraft-1700000000.yml",
                               "game:\n  exe: drive_c/StarCraft/StarCraft.exe\n  prefix: " + prefix.string()
                                   + "\ngame_slug: starcraft\nname: StarCraft\nrunner: wine\nwine:\n  version: "
                                   + version + "\n");
    return quorvane::decidePrefix(prefix, {home, std::nullopt, std::nullopt, std::nullopt}, prefix.parent_path());
}

class PrefixOwnWine : public WineTest {
protected:
    void SetUp() override
    {
        WineTest::SetUp();
        if (IsSkipped())
            return;
        copy_.emplace();
        output_ = installProbe(copy_->path()) / "probe-out.txt";
        fs::remove(output_);
        // Run reads the game's command line from the prefix.
        ASSERT_TRUE(quorvane::WinePrefixRegistry(copy_->path(), testHelperFolders())
                        .createKeyAndSetValue(quorvane::RootKey::LocalMachine, quorvane::gameInstallKey,
                                              quorvane::gameCommandLineValue, {quorvane::RegType::Sz, probeLine}));
    }

    std::optional<PrefixCopy> copy_;
    fs::path output_;
    ScopedEnv noWine_{"WINE", nullptr};
};

// The launcher's own Wine starts the game, with no system Wine on PATH.
TEST_F(PrefixOwnWine, TheLaunchersWineStartsTheGameWithoutAWineOnPath)
{
    const fs::path runner = copy_->path().parent_path() / "home/.local/share/lutris/runners/wine/lutris-own-build";
    const fs::path wine = makeRunner(runner, copy_->path());
    quorvane::PrefixDecision decision = decidedInLutrisHome(copy_->path(), "lutris-own-build");
    quorvane::lookUpWine(decision);
    ASSERT_TRUE(decision.wine);
    EXPECT_EQ(decision.wine->program, wine);
    const auto withoutWineOnPath = [](const std::function<RunOutcome()>& start) {
        const ScopedEnv noPath("PATH", "/nonexistent");
        return start();
    };
    const RunOutcome outcome = withoutWineOnPath([&] {
        return run(copy_->path(), RecordedWine{"Lutris", "own-build", wine}, false);
    });
    EXPECT_EQ(outcome.error, "");
    EXPECT_TRUE(outcome.questions.empty());
    const auto lines = waitForLines(output_, std::chrono::seconds(60));
    ASSERT_TRUE(lines && !lines->empty()) << outcome.notices;
    EXPECT_NE(lines->front().find("-own-wine"), std::string::npos);
    EXPECT_NE(quorvane::readWholeFile(runner / "starts.log").value_or("").find("quorvane-wine-helper64.exe"),
              std::string::npos);

    // A recorded Wine that is gone is named; no other one is started in its place unasked.
    copy_->stopServer();
    const fs::path gone = runner / "gone/bin/wine";
    const RunOutcome refused = withoutWineOnPath([&] {
        return run(copy_->path(), RecordedWine{"Lutris", "removed", gone}, false);
    });
    EXPECT_TRUE(refused.questions.empty()) << "no Wine on PATH either";
    EXPECT_NE(refused.error.find(gone.string()), std::string::npos) << refused.error;
}

// The launcher's Wine is gone and the system's would update the prefix first: the player is
// asked. A No starts nothing and changes nothing; a yes lets the update finish (past the deadline)
// and the game start, and the prefix's Wine answers afterwards.
TEST_F(PrefixOwnWine, AnotherWineThatWouldUpdateThePrefixAsksFirst)
{
    quorvane::tests::writeFile(copy_->path() / ".update-timestamp", "1600000000\n");
    // The decision leaves the launcher's Wine to be looked up at the first start, as the program's.
    const quorvane::PrefixDecision missing = decidedInLutrisHome(copy_->path(), "lutris-7.2-x86_64");
    quorvane::PrefixDecision lookedUp = missing;
    quorvane::lookUpWine(lookedUp);
    ASSERT_TRUE(lookedUp.wine && lookedUp.wine->program);
    ASSERT_FALSE(fs::exists(*lookedUp.wine->program));
    const std::string before = treeState(copy_->path());

    const RunOutcome no = run(missing, false);
    ASSERT_EQ(no.questions.size(), 1u);
    EXPECT_NE(no.questions[0].find(copy_->path().string()), std::string::npos) << no.questions[0];
    EXPECT_NE(no.questions[0].find("lutris-7.2-x86_64"), std::string::npos) << no.questions[0];
    EXPECT_NE(no.questions[0].find("update the prefix"), std::string::npos) << no.questions[0];
    EXPECT_EQ(no.error, "");
    EXPECT_NE(no.notices.find("did not start the game"), std::string::npos) << no.notices;
    EXPECT_FALSE(quorvane::wineServerRunning(copy_->path()));
    EXPECT_EQ(treeState(copy_->path()), before);

    const RunOutcome yes = run(missing, true, std::chrono::seconds(2));
    EXPECT_EQ(yes.questions.size(), 1u);
    EXPECT_EQ(yes.error, "");
    const auto lines = waitForLines(output_, std::chrono::seconds(60));
    ASSERT_TRUE(lines && !lines->empty()) << yes.notices;
    EXPECT_TRUE(std::any_of(yes.notes.begin(), yes.notes.end(), [](const std::string& note) {
        return note.starts_with("Wine is updating the prefix ") && note.find("(wineboot)") != std::string::npos;
    })) << "the update outlasts the 2 s deadline";
    EXPECT_NE(quorvane::readWholeFile(copy_->path() / ".update-timestamp").value_or(""), "1600000000\n");
    EXPECT_EQ(copy_->run({"cmd", "/c", "echo", "answers"}).output.find("answers"), 0u);
}

// A server started bare: our helper is its first program, so Wine boots the session first. A
// deadline far shorter than that boot (which takes seconds) cuts nothing short: the game starts and
// Wine answers after. The deadline leaves Wine the moment it takes to start wineboot at all.
TEST_F(PrefixOwnWine, WinesBootOfANewServerIsNeverCutShort)
{
    copy_->startBareServer();
    ASSERT_TRUE(quorvane::wineServerRunning(copy_->path()));
    const RunOutcome outcome = run(copy_->path(), std::nullopt, false, std::chrono::milliseconds(1000));
    EXPECT_EQ(outcome.error, "");
    EXPECT_TRUE(outcome.questions.empty());
    EXPECT_TRUE(waitForLines(output_, std::chrono::seconds(60)));
    EXPECT_EQ(copy_->run({"cmd", "/c", "echo", "answers"}).output.find("answers"), 0u);
}

} // namespace
