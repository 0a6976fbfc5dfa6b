#include "game/command_line.h"

#include <gtest/gtest.h>

#include <stdexcept>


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


} // namespace
