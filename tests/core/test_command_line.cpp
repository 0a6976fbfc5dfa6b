#include "game/command_line.h"
#include "game/launcher.h"

#include <gtest/gtest.h>

#include <stdexcept>

#ifndef _WIN32
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#endif

namespace {

using quorvane::splitArguments;
using Args = std::vector<std::string>;

TEST(CommandLine, SplitsArgumentsByTheWindowsRules)
{
    struct Case {
        const char* text;
        Args expected;
    };
    const Case cases[] = {
        {"", {}},
        {" \t ", {}},
        {R"(  -x   -y  )", {"-x", "-y"}},
        {"a\tb", {"a", "b"}},
        {R"("a b c"  d  e)", {"a b c", "d", "e"}},
        {R"("ab\"c"  "\\"  d)", {R"(ab"c)", R"(\)", "d"}},
        {R"(a\\\b d"e f"g h)", {R"(a\\\b)", "de fg", "h"}},
        {R"(a\\\"b c d)", {R"(a\"b)", "c", "d"}},
        {R"(a\\\\"b c" d e)", {R"(a\\b c)", "d", "e"}},
        {R"(C:\dir\ "C:\dir with space\\" x)", {R"(C:\dir\)", R"(C:\dir with space\)", "x"}},
        {R"("" a "")", {"", "a", ""}},
        // A doubled quote inside quotes is a literal quote and closes the quoted part.
        {R"(a"b"" c d)", {R"(ab")", "c", "d"}},
        {R"("a""b c")", {R"(a"b)", "c"}},
        {R"(""")", {R"(")"}},
        {R"("unterminated arg)", {"unterminated arg"}},
        {R"(& | ; $HOME > out < in `id`)", {"&", "|", ";", "$HOME", ">", "out", "<", "in", "`id`"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitArguments(c.text), c.expected) << "text: [" << c.text << "]";
}

TEST(CommandLine, FindsTheProgramAsCreateProcessDoes)
{
    // The resolver records what it was asked; only the listed names exist.
    const std::vector<std::string> files = {R"(C:\My)", R"(C:\Program Files\Game\Game.exe)"};
    std::vector<std::string> asked;
    const quorvane::ProgramResolver resolve = [&](const std::string& name) -> std::optional<std::string> {
        asked.push_back(name);
        for (const std::string& f : files)
            if (f == name)
                return f;
        return std::nullopt;
    };

    auto parts = quorvane::findProgram(R"(C:\Program Files\Game\Game.exe  -x)", resolve);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->program, R"(C:\Program Files\Game\Game.exe)");
    EXPECT_EQ(parts->arguments, "  -x");
    EXPECT_EQ(asked, (Args{R"(C:\Program)", R"(C:\Program Files\Game\Game.exe)"}));

    // Runs of blanks grow the name one blank at a time, as Windows does.
    asked.clear();
    EXPECT_FALSE(quorvane::findProgram("C:\\a \t b", resolve));
    EXPECT_EQ(asked, (Args{R"(C:\a)", "C:\\a ", "C:\\a \t", "C:\\a \t b"}));

    // An earlier word that names a file wins over the intended program.
    parts = quorvane::findProgram(R"(C:\My Games\x.exe)", resolve);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->program, R"(C:\My)");
    EXPECT_EQ(parts->arguments, R"( Games\x.exe)");

    // A quoted name is the only candidate.
    asked.clear();
    EXPECT_FALSE(quorvane::findProgram(R"("C:\My Games\x.exe" -x)", resolve));
    EXPECT_EQ(asked, (Args{R"(C:\My Games\x.exe)"}));
    parts = quorvane::findProgram(R"("C:\My  "-x)", resolve);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->program, R"(C:\My)");
    EXPECT_EQ(parts->arguments, "-x");
}

TEST(CommandLine, KnowsWhetherANameHasAnExtension)
{
    EXPECT_TRUE(quorvane::hasExtension(R"(C:\Games\sc.exe)"));
    EXPECT_TRUE(quorvane::hasExtension(R"(C:\Games\sc.)"));
    EXPECT_FALSE(quorvane::hasExtension(R"(C:\Games\sc)"));
    EXPECT_FALSE(quorvane::hasExtension(R"(C:\Games.d\sc)"));
    EXPECT_FALSE(quorvane::hasExtension("C:/Games.d/sc"));
}

#ifndef _WIN32

namespace fs = std::filesystem;

// A prefix with only what the lookup reads: dosdevices/c: -> ../drive_c and a few files.
class FakePrefix : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string pattern = (fs::temp_directory_path() / "quorvane-fake-prefix-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        prefix_ = pattern;
        fs::create_directories(prefix_ / "dosdevices");
        fs::create_directories(prefix_ / "drive_c");
        fs::create_directory_symlink("../drive_c", prefix_ / "dosdevices" / "c:");
        for (const char* file : {"Program Files/Starcraft/StarCraft.exe", "My.exe", "My Games/x.exe",
                                 "Games/Launch.exe", "Games/Data", "Games/Data.exe", "Games/a&b.exe",
                                 "Games/Tool.exe", "windows/system32/notepad.exe", "windows/regedit.exe"}) {
            const fs::path path = prefix_ / "drive_c" / file;
            fs::create_directories(path.parent_path());
            std::ofstream(path) << "MZ";
        }
        fs::create_directories(prefix_ / "drive_c" / "Games" / "Tool");
    }
    static void TearDownTestSuite() { fs::remove_all(prefix_); }

    static fs::path prefix_;
};

fs::path FakePrefix::prefix_;

TEST_F(FakePrefix, GivesTheArgumentsForWine)
{
    struct Case {
        const char* line;
        std::optional<Args> expected; // after "wine"
    };
    const std::string sc = R"(C:\Program Files\Starcraft\StarCraft.exe)";
    const Case cases[] = {
        // Quoted program, with and without arguments.
        {R"("C:\Program Files\Starcraft\StarCraft.exe")", Args{sc}},
        {R"("C:\Program Files\Starcraft\StarCraft.exe" -x "a b")", Args{sc, "-x", "a b"}},
        // Unquoted, path with a space: stored this way by the game's installer.
        {R"(C:\Program Files\Starcraft\StarCraft.exe)", Args{sc}},
        {R"(C:\Program Files\Starcraft\StarCraft.exe -x "a b" c\"d)", Args{sc, "-x", "a b", R"(c"d)"}},
        // Upper/lower case and forward slashes: the program keeps the form it was written in.
        {R"(c:\PROGRAM FILES\starcraft\starcraft.EXE)", Args{R"(c:\PROGRAM FILES\starcraft\starcraft.EXE)"}},
        {"C:/Program Files/Starcraft/StarCraft.exe", Args{"C:/Program Files/Starcraft/StarCraft.exe"}},
        {R"(C:\Program Files\Starcraft\..\Starcraft\.\StarCraft.exe)",
         Args{R"(C:\Program Files\Starcraft\..\Starcraft\.\StarCraft.exe)"}},
        // ".exe" appended when the name has no extension, never otherwise.
        {R"(C:\Program Files\Starcraft\StarCraft)", Args{sc}},
        {R"(C:\Games\Launch -w)", Args{R"(C:\Games\Launch.exe)", "-w"}},
        {R"(C:\Games\Launch.bin)", std::nullopt},
        // The exact name before the one with ".exe"; a folder of the exact name fails the name.
        {R"(C:\Games\Data)", Args{R"(C:\Games\Data)"}},
        {R"(C:\Games\Tool)", std::nullopt},
        // The first word that names a program wins, as on Windows.
        {R"(C:\My Games\x.exe)", Args{R"(C:\My.exe)", R"(Games\x.exe)"}},
        {R"("C:\My Games\x.exe")", Args{R"(C:\My Games\x.exe)"}},
        // Names without a drive: Windows' system folders only.
        {"notepad", Args{R"(C:\windows\system32\notepad.exe)"}},
        {"regedit.exe /s x.reg", Args{R"(C:\windows\regedit.exe)", "/s", "x.reg"}},
        {R"(.\notepad.exe)", std::nullopt},
        {R"(\Games\Launch.exe)", std::nullopt},
        {R"(C:Games\Launch.exe)", std::nullopt},
        // Nothing to start.
        {R"(C:\Program Files\Starcraft\Missing.exe)", std::nullopt},
        {R"("C:\Program Files\Starcraft\Missing.exe" StarCraft.exe)", std::nullopt},
        {R"("C:\Program Files\Starcraft\StarCraft.exe -x)", std::nullopt},
        {R"(D:\StarCraft.exe)", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\t \t", std::nullopt},
        // Shell metacharacters are plain text: they never change the program and stay arguments.
        {R"("C:\Program Files\Starcraft\StarCraft.exe" & rm -rf ~; echo $HOME > out | cat < in `id`)",
         Args{sc, "&", "rm", "-rf", "~;", "echo", "$HOME", ">", "out", "|", "cat", "<", "in", "`id`"}},
        {R"(C:\Program Files\Starcraft\StarCraft.exe;reboot)", std::nullopt},
        {R"(C:\Program Files\Starcraft\StarCraft.exe&&reboot)", std::nullopt},
        {R"(C:\Program Files\Starcraft\StarCraft.exe|reboot)", std::nullopt},
        {R"(C:\Program Files\Starcraft\StarCraft.exe>out)", std::nullopt},
        {R"($(reboot) C:\Program Files\Starcraft\StarCraft.exe)", std::nullopt},
        {R"(C:\Games\a&b.exe $HOME)", Args{R"(C:\Games\a&b.exe)", "$HOME"}},
    };
    for (const Case& c : cases) {
        const std::optional<Args> argv = quorvane::wineArguments(c.line, prefix_);
        SCOPED_TRACE(std::string("line: [") + c.line + "]");
        if (!c.expected) {
            EXPECT_FALSE(argv) << "started: " << (argv && argv->size() > 1 ? (*argv)[1] : "");
            continue;
        }
        ASSERT_TRUE(argv);
        ASSERT_FALSE(argv->empty());
        EXPECT_EQ((*argv)[0], "wine");
        EXPECT_EQ(Args(argv->begin() + 1, argv->end()), *c.expected);
    }
}

TEST_F(FakePrefix, MapsDosPathsIntoThePrefix)
{
    const fs::path driveC = prefix_ / "dosdevices" / "c:";
    EXPECT_EQ(quorvane::unixPathInPrefix(R"(c:\program files\STARCRAFT\starcraft.exe)", prefix_),
              driveC / "Program Files" / "Starcraft" / "StarCraft.exe");
    EXPECT_EQ(quorvane::unixPathInPrefix(R"(C:\Games\Launch.exe. . )", prefix_), driveC / "Games" / "Launch.exe");
    EXPECT_EQ(quorvane::unixPathInPrefix(R"(C:\..\..\Games\\Data)", prefix_), driveC / "Games" / "Data");
    EXPECT_FALSE(quorvane::unixPathInPrefix(R"(C:\Games\Launch.exe\x)", prefix_));
    EXPECT_FALSE(quorvane::unixPathInPrefix(R"(C:\Games\La?nch.exe)", prefix_));
    EXPECT_FALSE(quorvane::unixPathInPrefix(R"(Games\Launch.exe)", prefix_));
}

TEST_F(FakePrefix, StartsNothingAndNeverThrowsForALineWithoutProgram)
{
    // No fork happens for these: a child would show up for waitpid.
    for (const char* line : {"", "  ", R"(C:\nothing.exe)", R"("C:\Program Files)"})
        EXPECT_NO_THROW(quorvane::startCommandLineInPrefix(line, prefix_));
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

#endif

} // namespace
