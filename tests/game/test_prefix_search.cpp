#ifndef _WIN32

// What the start-up's search for prefixes reads: only the prefix it uses when one is given or
// remembered, each file once, nothing that could make it wait, and no more than its bounds.
#include "game/wine/prefixes/prefix_choice.h"
#include "game/wine/prefixes/prefix_discovery.h"
#include "game/wine/prefixes/wine_prefix.h"
#include "game/wine/wine_platform.h"

#include "support/scratch_folder.h"
#include "support/wine_prefixes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvane;
using namespace quorvane::tests;
namespace fs = std::filesystem;

namespace {

// Counts the opens of the files from now on, as the kernel reports them (inotify).
class OpenCount {
public:
    explicit OpenCount(const std::vector<fs::path>& files)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const fs::path& file : files)
            EXPECT_GE(::inotify_add_watch(fd_, file.c_str(), IN_OPEN), 0) << file;
    }
    ~OpenCount() { ::close(fd_); }
    OpenCount(const OpenCount&) = delete;
    OpenCount& operator=(const OpenCount&) = delete;

    int opens()
    {
        alignas(inotify_event) char events[4096];
        for (ssize_t got; (got = ::read(fd_, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                opens_ += (event->mask & IN_OPEN) ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return opens_;
    }

private:
    int fd_;
    int opens_ = 0;
};

// Runs `work` in a child process: true when it ended within the time, false when it had to be
// killed (it hung).
bool endsInTime(const std::function<void()>& work, std::chrono::seconds time = std::chrono::seconds(60))
{
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + time;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string describe(const std::optional<RecordedWine>& wine)
{
    return wine ? wine->launcher + ": " + wine->name : "nothing";
}

class PrefixSearchTest : public ScratchFolder {
protected:
    fs::path home() const { return folder / "home"; }
    fs::path settings() const { return folder / "settings"; }
    LauncherHome where() const { return {home(), std::nullopt, std::nullopt, std::nullopt}; }

    // A Lutris game whose prefix holds the game and whose yml names its Wine.
    fs::path lutrisGame(const std::string& name, const std::string& wine)
    {
        const fs::path prefix = home() / "Games" / name;
        makeWinePrefix(prefix, "win32", GameInstall::Installed);
        writeFile(home() / ".config/lutris/games" / (name + ".yml"),
                  "game:\n  prefix: " + prefix.string() + "\nwine:\n  version: " + wine + "\n");
        return prefix;
    }
};

// A prefix given, in $WINEPREFIX or remembered is the only one opened; its launcher's Wine is
// found when first needed. Every other prefix here holds the game too, so a search would read
// them all.
TEST_F(PrefixSearchTest, APrefixGivenOrRememberedIsTheOnlyOneOpened)
{
    const fs::path used = lutrisGame("used", "lutris-7.2");
    std::vector<fs::path> others{lutrisGame("other", "lutris-8.0")};
    for (const char* place : {".local/share/bottles/bottles/b", ".local/share/Steam/steamapps/compatdata/1/pfx",
                              "Games/Heroic/Prefixes/default/h", ".PlayOnLinux/wineprefix/p", ".wine"}) {
        makeWinePrefix(home() / place, "win64", GameInstall::Installed);
        others.push_back(home() / place);
    }
    std::vector<fs::path> otherFiles;
    for (const fs::path& other : others)
        otherFiles.push_back(other / "system.reg");

    const struct {
        const char* name;
        std::optional<fs::path> given;
        std::optional<fs::path> variable;
        bool remembered;
    } cases[] = {
        {"--prefix", used, std::nullopt, false},
        {"$WINEPREFIX", std::nullopt, used, false},
        {"remembered pick", std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(settings());
        if (c.remembered) {
            ASSERT_EQ(rememberPick(used, settings()), std::nullopt);
        }
        LauncherHome place = where();
        place.winePrefixVariable = c.variable;
        OpenCount otherOpens(otherFiles);
        OpenCount launcherOpens({home() / ".config/lutris/games/used.yml"});
        PrefixDecision decision = decidePrefix(c.given, place, settings());
        EXPECT_EQ(decision.prefix, used);
        // The launchers' files are read at the first need of the Wine, not at start.
        EXPECT_EQ(launcherOpens.opens(), 0);
        lookUpWine(decision);
        EXPECT_EQ(describe(decision.wine), "Lutris: lutris-7.2");
        EXPECT_EQ(launcherOpens.opens(), 1);
        EXPECT_EQ(otherOpens.opens(), 0);
    }

    // With nothing given the choice is open, and every prefix is read: the count sees them.
    fs::remove_all(settings());
    OpenCount otherOpens(otherFiles);
    EXPECT_TRUE(decidePrefix(std::nullopt, where(), settings()).playerMustPick());
    EXPECT_EQ(otherOpens.opens(), static_cast<int>(others.size()));
}

// The Wine of a prefix given is looked up once, by the first plan that may start Wine, and for a
// report; a registry click without a server starts none and reads nothing of the launchers.
TEST_F(PrefixSearchTest, TheWineOfAPrefixGivenIsLookedUpBeforeWineStarts)
{
    const fs::path used = lutrisGame("used", "lutris-7.2");
    OpenCount launcherOpens({home() / ".config/lutris/games/used.yml"});
    WinePlatform platform(decidePrefix(used, where(), settings()), settings(), {});
    WineContext& context = platform.wine();
    EXPECT_EQ(describe(context.prefix.wine), "nothing");
    EXPECT_EQ(launcherOpens.opens(), 0);
    (void)context.plan(WineUse::Registry);
    EXPECT_EQ(launcherOpens.opens(), 0);
    (void)context.plan(WineUse::Run);
    EXPECT_EQ(describe(context.prefix.wine), "Lutris: lutris-7.2");
    (void)context.plan(WineUse::Run);
    EXPECT_NE(platform.report().find("runners/wine/lutris-7.2/bin/wine"), std::string::npos) << platform.report();
    EXPECT_EQ(launcherOpens.opens(), 1);

    WinePlatform reported(decidePrefix(used, where(), settings()), settings(), {});
    EXPECT_NE(reported.report().find("runners/wine/lutris-7.2/bin/wine"), std::string::npos);
}

// When no prefix holds the game, ~/.wine is used with the Wine the one search found for it: every
// prefix is read once.
TEST_F(PrefixSearchTest, TheFallbackTakesItsWineFromTheOneSearch)
{
    makeWinePrefix(home() / ".wine", "win64", GameInstall::None);
    writeFile(home() / ".config/lutris/games/default.yml", "game:\n  prefix: ~/.wine\nwine:\n  version: lutris-7.2\n");
    makeWinePrefix(home() / ".local/share/bottles/bottles/b", "win64", GameInstall::None);
    OpenCount opens({home() / ".wine/system.reg", home() / ".local/share/bottles/bottles/b/system.reg"});
    const PrefixDecision decision = decidePrefix(std::nullopt, where(), settings());
    EXPECT_EQ(decision.prefix, home() / ".wine");
    EXPECT_EQ(describe(decision.wine), "Lutris: lutris-7.2");
    EXPECT_EQ(opens.opens(), 2);
}

// A FIFO where a launcher's file or a system.reg belongs is passed over at once: nothing waits
// for a writer that never comes.
TEST_F(PrefixSearchTest, FifosHoldNothingUp)
{
    const auto fifo = [](const fs::path& file) {
        fs::create_directories(file.parent_path());
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file;
    };
    const fs::path good = lutrisGame("good", "lutris-7.2");
    const fs::path piped = home() / "Games/piped";
    fifo(piped / "system.reg");
    writeFile(home() / ".config/lutris/games/piped.yml", "game:\n  prefix: " + piped.string() + "\n");
    fifo(home() / ".config/lutris/games/fifo.yml");
    fifo(home() / ".config/lutris/runners/wine.yml");
    fifo(home() / ".config/heroic/config.json");
    fifo(home() / ".config/heroic/GamesConfig/x.json");
    fifo(home() / ".local/share/Steam/steamapps/libraryfolders.vdf");
    makeWinePrefix(home() / ".local/share/Steam/steamapps/compatdata/1/pfx", "win64", GameInstall::None);
    fifo(home() / ".local/share/Steam/steamapps/compatdata/1/config_info");
    makeWinePrefix(home() / ".local/share/bottles/bottles/b", "win64", GameInstall::None);
    fifo(home() / ".local/share/bottles/bottles/b/bottle.yml");
    makeWinePrefix(home() / ".PlayOnLinux/wineprefix/p", "win32", GameInstall::None);
    fifo(home() / ".PlayOnLinux/wineprefix/p/playonlinux.cfg");
    fifo(rememberedPrefixFile(settings()));

    const auto everyRead = [&] {
        const Discovery found = discoverPrefixes(where());
        prefixListing(found.prefixes);
        decidePrefix(piped, where(), settings());
        decidePrefix(std::nullopt, where(), settings());
        WinePrefix::at(piped);
    };
    ASSERT_TRUE(endsInTime(everyRead));

    // It ended; now the results, in this process.
    std::vector<std::string> listed;
    for (const FoundPrefix& prefix : discoverPrefixes(where()).prefixes)
        listed.push_back(prefix.path.string() + " " + bitsOf(prefix) + (prefix.holdsGame ? " game" : ""));
    EXPECT_EQ(listed,
              (std::vector<std::string>{good.string() + " 32-bit game", piped.string() + " unknown",
                                        (home() / ".local/share/bottles/bottles/b").string() + " 64-bit",
                                        (home() / ".local/share/Steam/steamapps/compatdata/1/pfx").string() + " 64-bit",
                                        (home() / ".PlayOnLinux/wineprefix/p").string() + " 32-bit"}));
    EXPECT_EQ(WinePrefix::at(piped).arch, WineArch::Win32);
    EXPECT_EQ(decidePrefix(std::nullopt, where(), settings()).prefix, good);
}

// A name repeated in a launcher's file is looked at once: Heroic's default folder named two
// thousand times is listed once, a Steam library named twenty thousand times (in several
// spellings, one through a link) is walked once. The bounds prove it: a second listing or a
// second look would run past them.
TEST_F(PrefixSearchTest, RepeatedNamesAreLookedAtOnce)
{
    const fs::path library = folder / "library";
    const fs::path named = folder / "named";
    const fs::path defaults = folder / "heroic-prefixes";
    std::vector<fs::path> expected{library / "steamapps/compatdata/7/pfx", named};
    for (int n = 0; n < 10; ++n) {
        makeWinePrefix(defaults / ("game" + std::to_string(n)), "win64", GameInstall::None);
        expected.push_back(defaults / ("game" + std::to_string(n)));
    }
    makeWinePrefix(named, "win64", GameInstall::None);
    std::string settingsJson = "{\"defaultSettings\": {";
    for (int n = 0; n < 2000; ++n)
        settingsJson +=
            "\"defaultWinePrefix\": \"" + defaults.string() + "\", \"winePrefix\": \"" + named.string() + "\", ";
    writeFile(home() / ".config/heroic/config.json", settingsJson + "\"x\": 1}}");

    makeWinePrefix(library / "steamapps/compatdata/7/pfx", "win64", GameInstall::None);
    fs::create_directory_symlink(library, folder / "library-link");
    std::string vdf = "\"libraryfolders\" {";
    for (int n = 0; n < 20000; ++n) {
        const fs::path spelling = n % 3 == 0 ? library : n % 3 == 1 ? library / "." : folder / "library-link";
        vdf += "\"" + std::to_string(n) + "\" { \"path\" \"" + spelling.string() + "\" } ";
    }
    writeFile(home() / ".local/share/Steam/steamapps/libraryfolders.vdf", vdf + "}");

    // ~/.wine, the named prefix, Heroic's folder and its ten, the library's one.
    DiscoveryBounds bounds;
    bounds.folders = 1 + 1 + 1 + 10 + 1;
    // Steam's own folder and the twenty thousand library names, the library's one game, the ten
    // in Heroic's folder.
    bounds.entries = 1 + 20000 + 1 + 10;
    const Discovery found = discoverPrefixes(where(), bounds);
    EXPECT_FALSE(found.cut);
    std::vector<fs::path> paths;
    for (const FoundPrefix& prefix : found.prefixes)
        paths.push_back(prefix.path);
    EXPECT_EQ(paths, expected);
}

// Each bound cuts the search where it is reached, and --verbose says so.
TEST_F(PrefixSearchTest, TheBoundsCutTheSearchAndSaySo)
{
    for (int n = 0; n < 6; ++n)
        makeWinePrefix(home() / ".local/share/bottles/bottles" / ("b" + std::to_string(n)), "win64", GameInstall::None);
    const std::uintmax_t systemReg = fs::file_size(home() / ".local/share/bottles/bottles/b0/system.reg");
    const DiscoveryBounds wide;
    const struct {
        const char* name;
        DiscoveryBounds bounds;
        std::size_t found;
        bool cut;
    } cases[] = {
        {"none reached", wide, 6, false},
        // ~/.wine takes one folder, though it is none.
        {"folders: all", {7, wide.entries, wide.bytes}, 6, false},
        {"folders: one short", {6, wide.entries, wide.bytes}, 5, true},
        {"entries: all", {wide.folders, 6, wide.bytes}, 6, false},
        {"entries: four", {wide.folders, 4, wide.bytes}, 4, true},
        {"bytes: all", {wide.folders, wide.entries, 6 * systemReg}, 6, false},
        {"bytes: three and a half", {wide.folders, wide.entries, 7 * systemReg / 2}, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Discovery found = discoverPrefixes(where(), c.bounds);
        EXPECT_EQ(found.prefixes.size(), c.found);
        EXPECT_EQ(found.cut, c.cut);

        const PrefixDecision decision = decidePrefix(std::nullopt, where(), settings(), c.bounds);
        EXPECT_EQ(decision.searchCut, c.cut);
        const std::string report = WinePlatform(decision, settings()).report();
        EXPECT_EQ(report.find(discoveryCutNote()) != std::string::npos, c.cut) << report;
    }
}

} // namespace

#endif
