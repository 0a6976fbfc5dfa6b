// Run's notice on the terminal when the game's command line is missing, and its refusal to start
// anything in a folder that is no Wine prefix.
#include "app/run_notice.h"
#include "core/exception.h"
#include "game/wine/wine_prefix.h"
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
        quorvane::setWinePrefix(prefix_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    const fs::path folder_ = fs::temp_directory_path() / ("quorvane-run-notice-" + std::to_string(::getpid()));
    const fs::path prefix_ = folder_ / "games prefix";
};

TEST_F(RunNotice, MissingCommandLineIsExplainedAndStillHandedOn)
{
    for (const std::string missing : {"", "   ", "\t"}) {
        std::ostringstream out;
        std::vector<std::string> started;
        quorvane::starterWithNotice(
            [&](const std::string& text) {
                started.push_back(text);
                return std::string();
            },
            out)(missing);
        EXPECT_EQ(started, std::vector<std::string>{missing});
        EXPECT_EQ(out.str(),
                  "quorvane: Run starts nothing: the game's command line, value \"Program\" of "
                  "HKEY_LOCAL_MACHINE\\Software\\Blizzard Entertainment\\Starcraft, is missing or blank in the "
                  "Wine prefix "
                      + prefix_.string() + " (choose another with --prefix or $WINEPREFIX).\n");
    }
}

TEST_F(RunNotice, PresentCommandLineStartsQuietly)
{
    std::ostringstream out;
    std::vector<std::string> started;
    const std::string commandLine = "\"C:\\Program Files\\Starcraft\\StarCraft.exe\"";
    quorvane::starterWithNotice(
        [&](const std::string& text) {
            started.push_back(text);
            return std::string();
        },
        out)(commandLine);
    EXPECT_EQ(started, std::vector<std::string>{commandLine});
    EXPECT_EQ(out.str(), "");
}

// Run shows nothing in the window; why the line could not be handed over goes to the terminal.
TEST_F(RunNotice, AStartThatFailsIsExplained)
{
    std::ostringstream out;
    const std::string reason =
        "wine: '" + prefix_.string() + "' is a 32-bit installation, it cannot support 64-bit applications.";
    quorvane::starterWithNotice([&](const std::string&) { return reason; }, out)("game.exe");
    EXPECT_EQ(out.str(), "quorvane: Run could not start the game: " + reason + "\n");
}

// Wine would boot a whole new prefix there: nothing is started, and the error names the folder.
TEST_F(RunNotice, NothingStartsInAFolderThatIsNoPrefix)
{
    fs::remove(prefix_ / "system.reg");
    for (const fs::path& folder : {prefix_, folder_ / "missing"}) {
        quorvane::setWinePrefix(folder);
        std::ostringstream out;
        std::vector<std::string> started;
        try {
            quorvane::starterWithNotice(
                [&](const std::string& text) {
                    started.push_back(text);
                    return std::string();
                },
                out)("game.exe");
            ADD_FAILURE() << "no error";
        } catch (const quorvane::Exception& error) {
            EXPECT_EQ(std::string(error.what()), folder.string()
                                                     + " is not a Wine prefix (it has no system.reg); "
                                                       "choose the game's prefix with --prefix or WINEPREFIX");
        }
        EXPECT_TRUE(started.empty());
        EXPECT_EQ(out.str(), "");
    }
    EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

} // namespace
