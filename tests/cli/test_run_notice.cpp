// Run's notice on the terminal when the game's command line is missing, and its refusal to start
// anything in a folder that is no Wine prefix.
#include "core/exception.h"
#include "game/game_start.h"
#include "game/wine/registry/wine_prefix_registry.h"
#include "game/wine/wine_platform.h"
#include "support/wine_prefixes.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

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
    // Run with the game's command line stored in the prefix (nothing for none). No helper: nothing
    // could start.
    std::string run(const fs::path& prefix, const std::optional<std::string>& commandLine)
    {
        if (commandLine) {
            EXPECT_TRUE(quorvane::WinePrefixRegistry(prefix).createKeyAndSetValue(
                quorvane::RootKey::LocalMachine, quorvane::gameInstallKey, quorvane::gameCommandLineValue,
                {quorvane::RegType::Sz, *commandLine}));
        }
        quorvane::WinePlatform platform({prefix, "given", {}, std::nullopt}, folder_ / "settings", {});
        std::ostringstream out;
        platform.runGame(out);
        return out.str();
    }
    void TearDown() override { fs::remove_all(folder_); }

    const fs::path folder_ = fs::temp_directory_path() / ("quorvane-run-notice-" + std::to_string(::getpid()));
    const fs::path prefix_ = folder_ / "games prefix";
};

// A line of blanks starts nothing, not even Wine: the same blanks wherever they are counted.
TEST_F(RunNotice, MissingCommandLineIsExplained)
{
    const std::optional<std::string> missing[] = {std::nullopt, "", "   ", "\t", "\r\n", " \t\r\n\v\f"};
    for (const std::optional<std::string>& line : missing) {
        SCOPED_TRACE(line ? "\"" + *line + "\"" : "no value");
        EXPECT_EQ(run(prefix_, line),
                  "quorvane: Run starts nothing: the game's command line, value \"Program\" of "
                  "HKEY_LOCAL_MACHINE\\Software\\Blizzard Entertainment\\Starcraft, is missing or blank in the "
                  "Wine prefix "
                      + prefix_.string() + " (choose another with --prefix or $WINEPREFIX).\n");
    }
}

// Why the line could not be handed over goes to the terminal and to the error display.
TEST_F(RunNotice, AStartThatFailsIsExplained)
{
    const std::string noHelper = "the helper quorvane-wine-helper64.exe was not found (looked in )";
    std::string notices;
    try {
        notices = run(prefix_, "game.exe");
        ADD_FAILURE() << "no error";
    } catch (const quorvane::Exception& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Could not start the game in the Wine prefix " + prefix_.string() + "\n" + noHelper);
    }
}

TEST_F(RunNotice, NothingStartsInAFolderThatIsNoPrefix)
{
    fs::remove(prefix_ / "system.reg");
    for (const fs::path& folder : {prefix_, folder_ / "missing"}) {
        try {
            run(folder, std::nullopt);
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
