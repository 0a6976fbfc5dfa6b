// A 32-bit prefix, where many players keep the game: Save, the legacy editor and Run go through the
// 32-bit helper (quorvane-wine-helper32.exe), started by the Wine that tests/wine/wine32/wine32.sh
// set up, which the program gets through $WINE. The checks are the 64-bit prefix's.
#include "prefix_checks.h"
#include "wine_test.h"

#include "game/wine/running/helper/helper_codec.h"
#include "game/wine/running/wine_code_page.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

class Prefix32 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!wineAvailable())
            GTEST_SKIP() << "Wine is not installed";
        wine_.emplace("WINE", testWine(WineArch::Win32).c_str());
    }
    static ScratchPrefix& prefix() { return ScratchPrefix::shared(WineArch::Win32); }

private:
    std::optional<ScopedEnv> wine_;
};

TEST_F(Prefix32, RunsThe32BitHelper)
{
    ASSERT_EQ(WinePrefix::at(prefix().path()).arch, WineArch::Win32);
    const HelperLaunch launch = helperLaunch(WinePrefix::at(prefix().path()), testHelperFolders(), false);
    ASSERT_EQ(launch.failure, "");
    EXPECT_EQ(std::filesystem::path(launch.command.argv.back()).filename(), "quorvane-wine-helper32.exe");
    const HelperOutcome outcome = prefix().wine().exchange(codePageRequest());
    ASSERT_TRUE(outcome.reply) << outcome.failure;
    EXPECT_EQ(outcome.reply->result, wineAnsiCodePage());
}

TEST_F(Prefix32, SaveLandsExactlyWithTheServerUpAndWithout)
{
    expectSaveLandsExactly(prefix());
}

TEST_F(Prefix32, TheLegacyAddressRoundTrips)
{
    expectLegacyAddressRoundTrips(prefix());
}

// With the server up, as while the game runs: under emulation a Wine started without one took
// longer than the helper's deadline (some of Wine's own processes crash and start again there).
TEST_F(Prefix32, RunGivesTheGameWhatWinExecGivesA32BitProgram)
{
    prefix().startServer();
    expectRunGivesWhatWinExecGives(prefix());
    prefix().stopServer();
}

TEST_F(Prefix32, WithTheServerUpOneHelperRunReadsAndStarts)
{
    expectOneHelperRunReadsAndStarts(prefix());
}

TEST_F(Prefix32, AStoppedServerFailsAtTheDeadline)
{
    prefix().startServer();
    expectAStoppedServerFailsAtTheDeadline(prefix().wine());
    prefix().stopServer();
}

} // namespace
