// Run's notice on the terminal when the game's command line is missing.
#include "app/run_notice.h"
#include "game/wine/wine_prefix.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

TEST(RunNotice, MissingCommandLineIsExplainedAndStillHandedOn)
{
    quorvane::setWinePrefix("/games/prefix");
    for (const std::string missing : {"", "   ", "\t"}) {
        std::ostringstream out;
        std::vector<std::string> started;
        quorvane::starterWithNotice([&](const std::string& text) { started.push_back(text); }, out)(missing);
        EXPECT_EQ(started, std::vector<std::string>{missing});
        EXPECT_EQ(out.str(),
                  "quorvane: Run starts nothing: the game's command line, value \"Program\" of "
                  "HKEY_LOCAL_MACHINE\\Software\\Blizzard Entertainment\\Starcraft, is missing in the "
                  "Wine prefix /games/prefix (choose another with --prefix or $WINEPREFIX).\n");
    }
}

TEST(RunNotice, PresentCommandLineStartsQuietly)
{
    std::ostringstream out;
    std::vector<std::string> started;
    const std::string commandLine = "\"C:\\Program Files\\Starcraft\\StarCraft.exe\"";
    quorvane::starterWithNotice([&](const std::string& text) { started.push_back(text); }, out)(commandLine);
    EXPECT_EQ(started, std::vector<std::string>{commandLine});
    EXPECT_EQ(out.str(), "");
}
