// Run's notice on the terminal when the game's command line is missing, and its refusal to start
// anything in a folder that is no Wine prefix.
#include "core/exception.h"
#include "game/wine/wine_platform.h"
#include "support/wine_prefixes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class RunNotice : public testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(folder_);
        quorvane::tests::makeWinePrefix(prefix_, "win64", quorvane::tests::GameInstall::None);
    }
    // Run's start after a read that already started the line (or failed to), as a prefix whose
    // server runs gives it; a blank line starts no Wine. No helper: nothing else could start.
    std::string run(const fs::path& prefix, const std::string& commandLine, bool started,
                    const std::string& failure = {})
    {
        quorvane::WinePlatform platform({prefix, "given", {}, std::nullopt}, folder_ / "settings", {});
        std::ostringstream out;
        platform.startGame({commandLine, started, failure}, out);
        return out.str();
    }
    void TearDown() override { fs::remove_all(folder_); }

    const fs::path folder_ = fs::temp_directory_path() / ("quorvane-run-notice-" + std::to_string(::getpid()));
    const fs::path prefix_ = folder_ / "games prefix";
};

TEST_F(RunNotice, MissingCommandLineIsExplained)
{
    for (const std::string missing : {"", "   ", "\t"})
        for (const bool started : {false, true})
            EXPECT_EQ(run(prefix_, missing, started),
                      "quorvane: Run starts nothing: the game's command line, value \"Program\" of "
                      "HKEY_LOCAL_MACHINE\\Software\\Blizzard Entertainment\\Starcraft, is missing or blank in the "
                      "Wine prefix "
                          + prefix_.string() + " (choose another with --prefix or $WINEPREFIX).\n");
}

TEST_F(RunNotice, PresentCommandLineStartsQuietly)
{
    EXPECT_EQ(run(prefix_, "\"C:\\Program Files\\Starcraft\\StarCraft.exe\"", true), "");
}

// Why the line could not be handed over goes to the terminal and to the error display, with or
// without a server (a start in the same step as the read, or one of its own).
TEST_F(RunNotice, AStartThatFailsIsExplained)
{
    const std::string refusal =
        "wine: '" + prefix_.string() + "' is a 32-bit installation, it cannot support 64-bit applications.";
    const std::string noHelper = "the helper quorvane-wine-helper64.exe was not found (looked in )";
    for (const bool started : {true, false}) {
        const std::string reason = started ? refusal : noHelper;
        quorvane::WinePlatform platform({prefix_, "given", {}, std::nullopt}, folder_ / "settings", {});
        std::ostringstream out;
        try {
            platform.startGame({"game.exe", started, started ? refusal : ""}, out);
            ADD_FAILURE() << "no error";
        } catch (const quorvane::Exception& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Could not start the game in the Wine prefix " + prefix_.string() + "\n" + reason);
        }
        EXPECT_EQ(out.str(), "quorvane: Run could not start the game: " + reason + "\n");
    }
}

// Wine would boot a whole new prefix there: nothing is started, and the error names the folder.
TEST_F(RunNotice, NothingStartsInAFolderThatIsNoPrefix)
{
    fs::remove(prefix_ / "system.reg");
    for (const fs::path& folder : {prefix_, folder_ / "missing"}) {
        try {
            run(folder, "game.exe", false);
            ADD_FAILURE() << "no error";
        } catch (const quorvane::Exception& error) {
            EXPECT_EQ(std::string(error.what()), folder.string()
                                                     + " is not a Wine prefix (it has no system.reg); "
                                                       "choose the game's prefix with --prefix or WINEPREFIX");
        }
    }
    EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

} // namespace
