/*
 * Checks how a Wine program's release is found and which TMPDIR follows from it. Version text is
 * parsed on its own first; then shell scripts that play Wine show that a program is run once and
 * its answer kept until the file changes. The release is one of the inputs from which wineTmpdir
 * picks a folder, and wineEnvironment turns that choice into one environment entry or none. The
 * scripts need /bin/sh, which Windows lacks.
 */
#ifndef _WIN32

// Which Wine a program is, and the TMPDIR each Wine is handed.
#include "game/wine/running/helper/helper_launch.h"
#include "game/wine/running/wine_release.h"

#include "support/scoped_env.h"
#include "support/scratch_folder.h"
#include "support/wine_prefixes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

TEST(WineRelease, VersionLinesOfWineBuilds)
{
    struct Case {
        const char* line;
        // Empty when no number follows "wine-". A missing minor number counts as 0, but one that
        // is no number spoils the whole, as in wine-10.x. The version may start in the middle of a
        // line, after other output, and an Ubuntu build does not count as Debian's.
        std::optional<WineRelease> release;
    };
    const Case cases[] = {
        {"wine-8.0 (Debian 8.0~repack-4)\n", WineRelease{8, 0, true}},
        {"wine-10.0 (Debian 10.0~repack-6)", WineRelease{10, 0, true}},
        {"wine-9.0 (Ubuntu 9.0~repack-4build3)", WineRelease{9, 0, false}},
        {"wine-10.12 (Staging)", WineRelease{10, 12, false}},
        {"wine-9.22", WineRelease{9, 22, false}},
        {"wine-10", WineRelease{10, 0, false}},
        {"wine-", std::nullopt},
        {"wine-x.0", std::nullopt},
        {"wine-10.x", std::nullopt},
        {"Wine 10.0", std::nullopt},
        {"", std::nullopt},
        {"Application could not be started\nwine-10.0 (Debian 10.0~repack-6)\n", WineRelease{10, 0, true}},
        {"QWR1 half a linewine-9.0 (Staging)", WineRelease{9, 0, false}},
        {"usage: wine-wrapper PROGRAM\nWine 10.0\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<WineRelease> release = parseWineVersion(c.line);
        // Fatal, because the checks below dereference the expected release, which is empty if the
        // two disagree.
        ASSERT_EQ(release.has_value(), c.release.has_value());
        if (release) {
            EXPECT_EQ(release->major, c.release->major);
            EXPECT_EQ(release->minor, c.release->minor);
            EXPECT_EQ(release->debian, c.release->debian);
        }
    }
}

class WineReleaseOfProgram : public tests::ScratchFolder {
protected:
    // A Wine that prints `line` for --version and counts how often it was asked.
    fs::path fakeWine(const std::string& name, const std::string& line)
    {
        const fs::path wine = folder / name;
        // The script notes the run before it answers, so a run with an empty answer counts too.
        // Name and line stand inside single quotes and must not contain one.
        tests::writeFile(wine,
                         "#!/bin/sh\necho x >> '" + (folder / (name + ".asked")).string() + "'\necho '" + line + "'\n");
        fs::permissions(wine, fs::perms::owner_all);
        return wine;
    }

    // One newline per run. A program that has not run yet has no such file, which reads as empty
    // and gives 0.
    std::size_t timesAsked(const std::string& name) const
    {
        std::ifstream in(folder / (name + ".asked"));
        std::stringstream text;
        text << in.rdbuf();
        const std::string asked = text.str();
        return static_cast<std::size_t>(std::count(asked.begin(), asked.end(), '\n'));
    }
};

TEST_F(WineReleaseOfProgram, IsAskedOncePerProgramFileAndAgainWhenItChanged)
{
    const fs::path wine = fakeWine("wine", "wine-8.0 (Debian 8.0~repack-4)");
    ASSERT_TRUE(wineRelease(wine));
    EXPECT_EQ(wineRelease(wine)->major, 8);
    EXPECT_EQ(timesAsked("wine"), 1u);

    // An upgrade puts another file in its place.
    fakeWine("wine", "wine-10.0 (Debian 10.0~repack-6) ");
    ASSERT_TRUE(wineRelease(wine));
    EXPECT_EQ(wineRelease(wine)->major, 10);
    // The counter file outlives the replaced script, so 2 means one run for each version.
    EXPECT_EQ(timesAsked("wine"), 2u);

    EXPECT_EQ(wineRelease(fakeWine("silent", "")), std::nullopt);
    EXPECT_EQ(wineRelease(folder / "missing"), std::nullopt);
}

TEST(WineTmpdirChoice, DebiansWine10GetsNoneWithoutARuntimeFolder)
{
    using Kind = WineTmpdir::Kind;
    const WineRelease debian8{8, 0, true}, debian10{10, 0, true}, debian11{11, 2, true}, upstream10{10, 0, false};
    struct Case {
        std::optional<WineRelease> release;
        std::optional<std::string> serverTmpdir;
        bool runtimeFolder;
        Kind kind;
    };
    // A server folder other than /tmp is taken over as it is. With /tmp as the server's folder no
    // TMPDIR is handed on, and with none known ours is used. Debian's Wine 10 differs: with
    // neither a server folder nor a runtime folder it gets none, and with a runtime folder it gets
    // ours even where the server has /tmp.
    const Case cases[] = {
        {debian8, "/tmp/other", false, Kind::Server},
        {debian8, std::nullopt, false, Kind::Ours},
        {debian8, "/tmp/other", true, Kind::Server},
        {debian8, "/tmp", false, Kind::None},
        {std::nullopt, "/tmp", false, Kind::None},
        {debian10, "/tmp", false, Kind::None},
        {debian10, std::nullopt, false, Kind::None},
        {debian11, "/tmp", false, Kind::None},
        {debian10, "/tmp", true, Kind::Ours},
        {upstream10, "/tmp/other", false, Kind::Server},
        {std::nullopt, "/tmp/other", false, Kind::Server},
        {std::nullopt, std::nullopt, false, Kind::Ours},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.release ? std::to_string(c.release->major) + (c.release->debian ? " Debian" : "") : "unknown")
                     + ", server's " + c.serverTmpdir.value_or("none") + (c.runtimeFolder ? ", /run/user" : ""));
        const WineTmpdir tmpdir = wineTmpdir(c.release, c.serverTmpdir, c.runtimeFolder);
        EXPECT_EQ(tmpdir.kind, c.kind);
        // The path is filled in for Server alone, and each case of that kind names a server
        // folder, so the dereference holds.
        EXPECT_EQ(tmpdir.folder, c.kind == Kind::Server ? *c.serverTmpdir : "");
    }
}

TEST(WineTmpdirChoice, TheEnvironmentCarriesExactlyTheChosenTmpdir)
{
    using Kind = WineTmpdir::Kind;
    // With this set in the test's own process, None has to keep an inherited TMPDIR out, not
    // merely add nothing.
    const tests::ScopedEnv ours("TMPDIR", "/ours");
    struct Case {
        WineTmpdir tmpdir;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{Kind::Ours, {}}, {"TMPDIR=/ours"}},
        {{Kind::Server, "/servers"}, {"TMPDIR=/servers"}},
        {{Kind::None, {}}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> tmpdirs;
        // Collects each match instead of stopping at the first, so an inherited entry left beside
        // the chosen one would show.
        for (const std::string& entry : wineEnvironment("/prefix", true, c.tmpdir))
            if (entry.starts_with("TMPDIR="))
                tmpdirs.push_back(entry);
        EXPECT_EQ(tmpdirs, c.expected);
    }
}

} // namespace

#endif
