#ifndef _WIN32

// What a click plans to start in a prefix, and when the player must say yes first: only where the
// start would change the prefix unasked, and always where that cannot be told.
#include "game/wine/prefixes/prefix_choice.h"
#include "game/wine/running/wine_plan.h"

#include "support/scoped_env.h"
#include "support/scratch_folder.h"
#include "support/wine_prefixes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

// Seconds since 1970, given to the wine.inf of both builds. A stamp with this number matches; the
// cases use 1600000000 for one left by another Wine.
constexpr long kInfTime = 1700000000;

class WinePlanTest : public tests::ScratchFolder {
protected:
    void SetUp() override
    {
        // Goes first, since everything below is placed inside the scratch folder.
        tests::ScratchFolder::SetUp();
        systemWine = makeWine(folder / "system");
        launcherWine = makeWine(folder / "launcher");
        // Two bytes are enough for the helper, as the tests ask for a plan and do not carry it
        // out.
        tests::writeFile(folder / "helpers" / "quorvane-wine-helper64.exe", "MZ");
        prefix = folder / "prefix";
        tests::makeWinePrefix(prefix, "win64", tests::GameInstall::Installed);
        fs::create_directories(prefix / "drive_c");
    }

    // A Wine build: <build>/bin/wine beside <build>/share/wine/wine.inf of the stamp's time.
    static fs::path makeWine(const fs::path& build)
    {
        const fs::path wine = build / "bin" / "wine";
        tests::writeFile(wine, "#!/bin/sh\n");
        // Without the execute bit the script would not count as a program when PATH is searched.
        fs::permissions(wine, fs::perms::owner_all);
        const fs::path inf = build / "share" / "wine" / "wine.inf";
        tests::writeFile(inf, "[Version]\n");
        // The file clock may count from another epoch than the system clock, so the time is
        // converted and not assigned as a bare number.
        fs::last_write_time(
            inf, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(kInfTime))));
        return wine;
    }

    // Reads the prefix afresh on each call, so a test can change its files in between. The
    // recorded Wine is then replaced by the test's own; allowed is the program the player has
    // already agreed to, empty for none.
    WinePlan plan(const std::optional<RecordedWine>& recorded, const std::string& allowed = {})
    {
        WinePrefix at = WinePrefix::at(prefix);
        at.wine = recorded;
        return planWine(at, {folder / "helpers"}, allowed, WineUse::Run);
    }

    fs::path systemWine, launcherWine, prefix;
};

TEST_F(WinePlanTest, AsksOnlyWhereTheStartWouldChangeThePrefixUnasked)
{
    const tests::ScopedEnv path("PATH", (folder / "system" / "bin").c_str());
    const tests::ScopedEnv wineVariable("WINE", nullptr);
    const RecordedWine launchers{"Lutris", "lutris-own", launcherWine};
    // No file is made at this path, so PATH's Wine has to stand in for it.
    const RecordedWine gone{"Lutris", "lutris-gone", folder / "gone" / "bin" / "wine"};
    const RecordedWine sandboxed{"Bottles (Flatpak)", "soda",
                                 folder / ".var" / "app" / "com.usebottles.bottles" / "runners" / "soda" / "bin"
                                     / "wine"};
    struct Case {
        const char* name;
        std::optional<std::string> stamp; // .update-timestamp; nothing for none
        bool driveC;
        std::optional<RecordedWine> recorded;
        PrefixVerdict verdict;
        bool asks;
    };
    // The stamp file holds the time in decimal with a newline, here 1700000000.
    const std::string same = std::to_string(kInfTime) + "\n";
    // The stamp 1600000000 shows the rule: the verdict is WouldUpdate each time, but the
    // launcher's own Wine goes ahead without asking, while PATH's Wine asks. A prefix with neither
    // stamp nor drive_c asks even for the launcher's Wine.
    const Case cases[] = {
        {"PATH's Wine made it", same, true, std::nullopt, PrefixVerdict::Matches, false},
        {"another Wine made it: PATH's would update it", "1600000000\n", true, std::nullopt, PrefixVerdict::WouldUpdate,
         true},
        {"the launcher's own Wine updates it as the launcher would", "1600000000\n", true, launchers,
         PrefixVerdict::WouldUpdate, false},
        {"a stand-in for a launcher's Wine that is gone, prefix already its own", same, true, gone,
         PrefixVerdict::Matches, false},
        {"a stand-in that would update", "1600000000\n", true, gone, PrefixVerdict::WouldUpdate, true},
        {"a stamp too large to read", std::string(5000, '1'), true, std::nullopt, PrefixVerdict::CannotTell, true},
        {"a stamp that cannot be read, the launcher's Wine", std::string(5000, '1'), true, launchers,
         PrefixVerdict::CannotTell, true},
        {"never set up, whichever Wine", std::nullopt, false, launchers, PrefixVerdict::NotSetUp, true},
        {"no stamp but set up: Wine updates it", std::nullopt, true, std::nullopt, PrefixVerdict::WouldUpdate, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one prefix, so the stamp and drive_c of the case before must be undone
        // first.
        fs::remove(prefix / ".update-timestamp");
        if (c.stamp)
            tests::writeFile(prefix / ".update-timestamp", *c.stamp);
        if (c.driveC)
            fs::create_directories(prefix / "drive_c");
        else
            fs::remove_all(prefix / "drive_c");
        const WinePlan planned = plan(c.recorded);
        EXPECT_TRUE(planned.isPrefix);
        EXPECT_FALSE(planned.serverRunning);
        EXPECT_EQ(planned.verdict, c.verdict);
        EXPECT_EQ(planned.question.has_value(), c.asks) << planned.question.value_or("");
        // A yes holds for the rest of the run.
        EXPECT_FALSE(plan(c.recorded, planned.playerLaunch.wine.program).question);
    }

    // A launcher's Wine inside its Flatpak folder is not run here: the start fails with what to do.
    const WinePlan flatpak = plan(sandboxed);
    // The last case left a prefix that would be updated, yet nothing is asked: a start that is
    // refused needs no consent.
    EXPECT_FALSE(flatpak.question);
    EXPECT_EQ(flatpak.playerLaunch.failure,
              "Quorvane does not run Bottles (Flatpak)'s Wine for this prefix, soda (" + sandboxed.program->string()
                  + "): it lies inside the Flatpak app's own folder, which the sandboxed launcher can change. Start "
                    "the game from Bottles (Flatpak), or start Quorvane with WINE set to a Wine you trust");
    // The tabs on both sides of the text searched for make it match a whole column of the listing.
    FoundPrefix found{prefix, {"Bottles (Flatpak)"}, "win64", true, sandboxed};
    EXPECT_NE(
        prefixListing({found}).find("\tnot run outside its Flatpak sandbox: " + sandboxed.program->string() + "\t"),
        std::string::npos)
        << prefixListing({found});
}

// The player's own $WINE is their choice, except where Wine would build a whole Windows.
TEST_F(WinePlanTest, ThePlayersWineIsAskedOnlyBeforeBuildingAPrefix)
{
    const tests::ScopedEnv wineVariable("WINE", systemWine.c_str());
    // The same unreadable stamp does ask in the test above, where the Wine comes from PATH.
    tests::writeFile(prefix / ".update-timestamp", std::string(5000, '1'));
    EXPECT_FALSE(plan(std::nullopt).question);
    tests::writeFile(prefix / ".update-timestamp", "1600000000\n");
    EXPECT_FALSE(plan(std::nullopt).question);
    // Both must go: with drive_c left in place, a missing stamp means an update and not a new
    // Windows.
    fs::remove(prefix / ".update-timestamp");
    fs::remove_all(prefix / "drive_c");
    const WinePlan building = plan(std::nullopt);
    ASSERT_TRUE(building.question);
    EXPECT_NE(building.question->find("The prefix was never set up: this Wine would first build a whole Windows in it"),
              std::string::npos);
}

} // namespace

#endif
