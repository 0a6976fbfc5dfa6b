// The built program as a user starts it: every path that ends before the window. The toolkit is
// pointed at an X display that does not exist, so starting the window would fail instead of
// exiting as expected; only the error display of a start that fails gets an X server (Xvfb).
#include "game/wine/prefixes/prefix_discovery.h"
#include "support/wine_prefixes.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int exitCode;
    std::string out;
    std::string err;
};

// `runner`, when given, starts the program for us (its own arguments lead `arguments`).
Outcome runQuorvane(const QStringList& arguments, const QStringList& environment = {}, const QString& runner = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("WAYLAND_DISPLAY");
    env.insert("DISPLAY", ":99999");
    env.insert("QT_QPA_PLATFORM", "xcb");
    for (const QString& setting : environment)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(runner.isEmpty() ? QString(QUORVANE_PROGRAM) : runner, arguments);
    // Generous: this only guards against a program that opened a window after all.
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

fs::path scratchFolder(const char* name)
{
    const fs::path folder = fs::temp_directory_path() / ("quorvane-program-" + std::to_string(::getpid()) + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

TEST(QuorvaneProgram, HelpAndVersionGoToStdoutAndSucceed)
{
    const fs::path prefix = scratchFolder("prefix");
    quorvane::tests::makeWinePrefix(prefix, "win64", quorvane::tests::GameInstall::None);
    const Outcome help = runQuorvane({"--help"}, {"WINEPREFIX=" + QString::fromStdString(prefix.string())});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: quorvane [options]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Wine prefix in use: " + prefix.string() + " (Wine server not running)"), std::string::npos)
        << help.out;

    const Outcome version = runQuorvane({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "Quorvane 1.02\n");
    EXPECT_EQ(version.err, "");
    fs::remove_all(prefix);
}

TEST(QuorvaneProgram, MistakesExitWithStatusTwoBeforeAnyWindow)
{
    const struct {
        QStringList arguments;
        std::string message;
    } cases[] = {
        {{"--bogus"}, "quorvane: Unknown option 'bogus'.\n"},
        {{"--prefix"}, "quorvane: Missing value after '--prefix'.\n"},
        {{"--prefix", "/nonexistent/quorvane-prefix"},
         "quorvane: The Wine prefix '/nonexistent/quorvane-prefix' is not an existing folder.\n"},
        {{"--verbose", "extra"}, "quorvane: Unexpected argument 'extra'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome outcome = runQuorvane(c.arguments);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.message + "Try 'quorvane --help' for more information.\n");
    }
}

// $XDG_CONFIG_HOME for a settings folder that cannot be made: for anyone when a file stands where
// the folder belongs, for the user nobody in a folder of root's that others may not write.
struct UnusableSettingsHome {
    const char* name;
    bool asNobody;
    std::string reason;
};
const UnusableSettingsHome unusableSettingsHomes[] = {
    {"file-in-the-way", false, "Not a directory"},
    {"roots-folder", true, "Permission denied"},
};

fs::path makeUnusableSettingsHome(const UnusableSettingsHome& home)
{
    const fs::path folder = scratchFolder(home.name);
    if (home.asNobody)
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                    | fs::perms::others_read | fs::perms::others_exec);
    else
        std::ofstream(folder / "quorvane") << "a file where the folder belongs";
    return folder;
}

// The program as the user of the case, with --xdg-settings in that home.
std::pair<QString, QStringList> xdgSettingsStart(const UnusableSettingsHome& home)
{
    if (home.asNobody)
        return {"setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", QUORVANE_PROGRAM, "--xdg-settings"}};
    return {QUORVANE_PROGRAM, {"--xdg-settings"}};
}

std::string settingsFolderError(const fs::path& home, const std::string& reason)
{
    return "quorvane: Cannot use the settings folder " + (home / "quorvane").string() + ": " + reason + ".\n";
}

// Where no message box can be seen, the reason goes to the standard error and the program ends
// with status 1: no display at all, or a toolkit told to draw nowhere.
TEST(QuorvaneProgram, UnusableSettingsFolderWithoutDisplayExitsWithStatusOne)
{
    const QStringList noDisplays[] = {
        {"DISPLAY=", "WAYLAND_DISPLAY="},
        {"QT_QPA_PLATFORM=offscreen"},
        {"QT_QPA_PLATFORM=minimal"},
    };
    for (const UnusableSettingsHome& home : unusableSettingsHomes) {
        if (home.asNobody && ::geteuid() != 0)
            continue;
        for (const QStringList& noDisplay : noDisplays) {
            SCOPED_TRACE(std::string(home.name) + " " + noDisplay.join(' ').toStdString());
            const fs::path folder = makeUnusableSettingsHome(home);
            const auto [program, arguments] = xdgSettingsStart(home);
            const Outcome outcome = runQuorvane(
                arguments, QStringList{"XDG_CONFIG_HOME=" + QString::fromStdString(folder.string())} + noDisplay,
                program);
            EXPECT_EQ(outcome.exitCode, 1);
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(outcome.err, settingsFolderError(folder, home.reason));
            EXPECT_EQ(fs::is_directory(folder / "quorvane"), false);
            fs::remove_all(folder);
        }
    }
}

// Started from the menu nobody reads the standard error: on a display the error display shows
// the reason (caption "Quorvane v1.02"), and the program ends with status 1 once it is answered.
// On an X server of its own (Xvfb), seen and answered with xdotool as a user would.
TEST(QuorvaneProgram, UnusableSettingsFolderIsShownInAMessageBox)
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (xvfb.isEmpty() || xdotool.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    QProcess server;
    server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    ASSERT_TRUE(server.waitForStarted());
    for (int waited = 0; !server.canReadLine() && waited < 200; ++waited)
        server.waitForReadyRead(100);
    ASSERT_TRUE(server.canReadLine()) << "Xvfb gave no display";
    const QString display = ":" + QString::fromLatin1(server.readLine()).trimmed();

    QProcessEnvironment x = QProcessEnvironment::systemEnvironment();
    x.insert("DISPLAY", display);
    x.remove("WAYLAND_DISPLAY");
    x.remove("QT_QPA_PLATFORM");
    const auto xdotoolSays = [&](const QStringList& arguments) {
        QProcess tool;
        tool.setProcessEnvironment(x);
        tool.start(xdotool, arguments);
        EXPECT_TRUE(tool.waitForFinished(30000)) << arguments.join(' ').toStdString();
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    };

    for (const UnusableSettingsHome& home : unusableSettingsHomes) {
        if (home.asNobody && ::geteuid() != 0) {
            std::cout << "skipped " << home.name << ": needs root to run the program as the user nobody\n";
            continue;
        }
        SCOPED_TRACE(home.name);
        const fs::path folder = makeUnusableSettingsHome(home);
        QProcessEnvironment environment = x;
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(folder.string()));
        QProcess quorvane;
        quorvane.setProcessEnvironment(environment);
        const auto [program, arguments] = xdgSettingsStart(home);
        quorvane.start(program, arguments);
        ASSERT_TRUE(quorvane.waitForStarted());

        // Looked for until it shows or the program ends; the time limit only guards against a
        // program that neither shows a box nor ends.
        QString box;
        for (int tries = 0; box.isEmpty() && quorvane.state() == QProcess::Running && tries < 300; ++tries) {
            box = xdotoolSays({"search", "--onlyvisible", "--name", "^Quorvane v1\\.02$"}).section('\n', 0, 0);
            if (box.isEmpty())
                quorvane.waitForFinished(200);
        }
        EXPECT_FALSE(box.isEmpty()) << "no window titled Quorvane v1.02";
        if (!box.isEmpty()) {
            EXPECT_EQ(xdotoolSays({"getwindowname", box}), "Quorvane v1.02");
            fs::create_directories(QUORVANE_SCREENSHOTS);
            QProcess::execute("import",
                              {"-display", display, "-window", "root",
                               QString(QUORVANE_SCREENSHOTS) + "/settings-folder-error-" + home.name + ".png"});
            xdotoolSays({"windowfocus", "--sync", box});
            xdotoolSays({"key", "Return"});
        }
        EXPECT_TRUE(quorvane.waitForFinished(60000));
        if (quorvane.state() != QProcess::NotRunning) {
            quorvane.kill();
            quorvane.waitForFinished();
        }
        EXPECT_EQ(quorvane.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(quorvane.exitCode(), 1);
        const std::string err = quorvane.readAllStandardError().toStdString();
        EXPECT_EQ(err.rfind(settingsFolderError(folder, home.reason), 0), 0u) << err;
        EXPECT_EQ(fs::is_directory(folder / "quorvane"), false);
        fs::remove_all(folder);
    }
    server.terminate();
    server.waitForFinished();
}

// A home as players have it: Wine's own prefix, a Lutris game, a Bottles bottle, two Steam
// libraries with a Proton prefix each, and a Lutris Flatpak game; which of them hold the game
// is up to each test.
struct PlayerHome {
    fs::path home;
    fs::path wine, lutris, bottle, steamHome, steamLibrary, flatpakLutris;
    // The system's Wine as PATH gives it, beside its wine.inf of a known time.
    fs::path systemWine;

    explicit PlayerHome(const fs::path& folder)
        : home(folder / "home")
        , wine(home / ".wine")
        , lutris(home / "Games/starcraft")
        , bottle(home / ".local/share/bottles/bottles/StarCraft")
        , steamHome(home / ".local/share/Steam/steamapps/compatdata/3000001/pfx")
        , steamLibrary(folder / "disk twö/SteamLibrary/steamapps/compatdata/3000002/pfx")
        , flatpakLutris(home / "Games/starcraft-flatpak")
        , systemWine(folder / "usr/bin/wine")
    {
        using quorvane::tests::writeFile;
        writeFile(systemWine, "#!/bin/sh\nexit 1\n");
        fs::permissions(systemWine, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add);
        writeFile(folder / "usr/share/wine/wine.inf", "[Version]\n");
        fs::last_write_time(
            folder / "usr/share/wine/wine.inf",
            fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1700000000))));
        writeFile(home / ".config/lutris/games/starcraft-1700000000.yml",
                  "game:\n  exe: drive_c/StarCraft/StarCraft.exe\n  prefix: ~/Games/starcraft\nsystem: {}\n");
        writeFile(home / ".local/share/Steam/steamapps/libraryfolders.vdf",
                  "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + (home / ".local/share/Steam").string()
                      + "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + (folder / "disk twö/SteamLibrary").string()
                      + "\"\n\t}\n}\n");
        writeFile(home / ".var/app/net.lutris.Lutris/data/lutris/games/starcraft.yml",
                  "game:\n  prefix: '" + flatpakLutris.string() + "'\n");
    }

    // Makes every prefix, those in `withGame` with the game installed.
    void make(const std::vector<fs::path>& withGame) const
    {
        for (const fs::path& prefix : {wine, lutris, bottle, steamHome, steamLibrary, flatpakLutris}) {
            const bool installed = std::find(withGame.begin(), withGame.end(), prefix) != withGame.end();
            quorvane::tests::makeWinePrefix(prefix, prefix == lutris ? "win32" : "win64",
                                            installed ? quorvane::tests::GameInstall::Installed
                                                      : quorvane::tests::GameInstall::None);
        }
        // Wine's own prefix was last set up by the system's Wine; the Lutris one is never updated.
        quorvane::tests::writeFile(wine / ".update-timestamp", "1700000000\n");
        quorvane::tests::writeFile(lutris / ".update-timestamp", "disable\n");
    }

    QStringList environment() const
    {
        return {"HOME=" + QString::fromStdString(home.string()),
                "PATH=" + QString::fromStdString(systemWine.parent_path().string()) + ":/usr/bin:/bin",
                "WINEPREFIX=",
                "WINE=",
                "XDG_CONFIG_HOME=",
                "XDG_DATA_HOME="};
    }

    // A line of --list-prefixes for a prefix that the system's Wine runs.
    std::string listed(const fs::path& prefix, const std::string& fields, const std::string& stamp) const
    {
        return prefix.string() + "\t" + fields + "\t" + systemWine.string() + "\tstamp " + stamp + "\n";
    }
};

TEST(QuorvaneProgram, ListPrefixesNamesEachPrefixOfTheLaunchers)
{
    const fs::path folder = scratchFolder("list");
    const PlayerHome player(folder);
    player.make({player.steamLibrary});
    const std::string before = quorvane::tests::folderListing(folder);

    const Outcome outcome = runQuorvane({"--list-prefixes"}, player.environment());
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, player.listed(player.wine, "Wine\t64-bit\tno game", "matches")
                               + player.listed(player.lutris, "Lutris\t32-bit\tno game", "disabled")
                               + player.listed(player.flatpakLutris, "Lutris (Flatpak)\t64-bit\tno game", "differs")
                               + player.listed(player.bottle, "Bottles\t64-bit\tno game", "differs")
                               + player.listed(player.steamHome, "Steam\t64-bit\tno game", "differs")
                               + player.listed(player.steamLibrary, "Steam\t64-bit\tgame found", "differs"));
    // It only reads.
    EXPECT_EQ(quorvane::tests::folderListing(folder), before);

    const Outcome empty =
        runQuorvane({"--list-prefixes"}, {"HOME=" + QString::fromStdString((folder / "empty").string()),
                                          "WINEPREFIX=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME="});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "quorvane: no Wine prefix found.\n");
    fs::remove_all(folder);
}

// A home with more prefixes than the search looks at: the list ends at the bound, and a line on
// the standard error says so.
TEST(QuorvaneProgram, ListPrefixesSaysWhenTheSearchWasCut)
{
    const fs::path folder = scratchFolder("cut");
    const fs::path bottles = folder / "home/.local/share/bottles/bottles";
    const quorvane::DiscoveryBounds bounds;
    for (std::size_t n = 0; n <= bounds.folders; ++n)
        quorvane::tests::writeFile(bottles / ("b" + std::to_string(10000 + n)) / "system.reg",
                                   "WINE REGISTRY Version 2\n\n#arch=win64\n");
    const Outcome outcome =
        runQuorvane({"--list-prefixes"}, {"HOME=" + QString::fromStdString((folder / "home").string()),
                                          "WINEPREFIX=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME="});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.err, "quorvane: " + quorvane::discoveryCutNote() + ".\n");
    // ~/.wine takes one look, though it is none.
    EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), static_cast<long>(bounds.folders - 1));
    EXPECT_NE(outcome.out.find((bottles / "b10000").string() + "\t"), std::string::npos);
    fs::remove_all(folder);
}

// A player who may not look into every folder a launcher names (another user's disk, a bottle
// made by root): those are passed over, the rest is listed.
TEST(QuorvaneProgram, ListPrefixesPassesOverWhatThePlayerMayNotRead)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as the user nobody";
    const fs::path folder = scratchFolder("nobody");
    const PlayerHome player(folder);
    player.make({player.steamLibrary});
    fs::permissions(folder,
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(player.bottle.parent_path(), fs::perms::owner_all);
    fs::permissions(player.lutris / "system.reg", fs::perms::owner_read | fs::perms::owner_write);
    const Outcome outcome =
        runQuorvane({"--reuid=65534", "--regid=65534", "--clear-groups", QUORVANE_PROGRAM, "--list-prefixes"},
                    player.environment(), "setpriv");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, player.listed(player.wine, "Wine\t64-bit\tno game", "matches")
                               + player.listed(player.lutris, "Lutris\tunknown\tno game", "disabled")
                               + player.listed(player.flatpakLutris, "Lutris (Flatpak)\t64-bit\tno game", "differs")
                               + player.listed(player.steamHome, "Steam\t64-bit\tno game", "differs")
                               + player.listed(player.steamLibrary, "Steam\t64-bit\tgame found", "differs"));
    fs::remove_all(folder);
}

// --help names the prefix that a start would use, as the start decides it.
TEST(QuorvaneProgram, StartUsesThePrefixThatHoldsTheGame)
{
    const fs::path folder = scratchFolder("start");
    const PlayerHome player(folder);
    const struct {
        const char* name;
        std::vector<fs::path> withGame;
        std::string inUse;
        std::string because;
    } cases[] = {
        {"one in a second Steam library",
         {player.steamLibrary},
         player.steamLibrary.string() + " (Wine server not running)",
         "the only prefix found that holds the game (Steam)"},
        {"one in the Flatpak Lutris",
         {player.flatpakLutris},
         player.flatpakLutris.string() + " (Wine server not running)",
         "the only prefix found that holds the game (Lutris (Flatpak))"},
        {"none",
         {},
         player.wine.string() + " (Wine server not running)",
         "no prefix found holds the game (see --list-prefixes), so Wine's default"},
        {"two",
         {player.lutris, player.bottle},
         "to be picked at start",
         "the player picks at start among the 2 prefixes that hold the game"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        player.make(c.withGame);
        const Outcome outcome = runQuorvane({"--help"}, player.environment());
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_NE(outcome.out.find("\nWine prefix in use: " + c.inUse + "\nChosen because: " + c.because + "\n"),
                  std::string::npos)
            << outcome.out;
    }
    // No prefix at all: ~/.wine all the same, and never made.
    fs::remove_all(player.home);
    const Outcome none = runQuorvane({"--help"}, player.environment());
    EXPECT_NE(none.out.find("\nWine prefix in use: " + player.wine.string() + " (does not exist)\n"), std::string::npos)
        << none.out;
    EXPECT_FALSE(fs::exists(player.home));
    fs::remove_all(folder);
}

// troff to plain words: escapes and font changes out, blanks folded.
std::string plainManText(std::string text)
{
    QString plain = QString::fromStdString(text);
    plain.remove(QRegularExpression(R"(\\f[BIRP])"));
    plain.replace("\\-", "-").replace("\\(aq", "'").replace("\\e", "\\");
    plain.remove(QRegularExpression(R"(^\.\w+\s*)", QRegularExpression::MultilineOption));
    return plain.simplified().toStdString();
}

// The manual page lists every option of --help, with the same names, value and description.
TEST(QuorvaneProgram, ManualPageMatchesHelp)
{
    QFile manFile(QUORVANE_MAN_PAGE);
    ASSERT_TRUE(manFile.open(QIODevice::ReadOnly));
    const std::string man = plainManText(manFile.readAll().toStdString());

    const std::string help = runQuorvane({"--help"}).out;
    const QString options = QString::fromStdString(help.substr(help.find("Options:\n") + 9));
    // "  -p, --prefix <dir>   Text that may wrap\n                        onto more lines."
    const QRegularExpression entry(R"(^  (\S.*?)  +(\S.*(?:\n {4,}\S.*)*))", QRegularExpression::MultilineOption);
    int count = 0;
    for (auto match = entry.globalMatch(options); match.hasNext(); ++count) {
        const auto m = match.next();
        const std::string names = m.captured(1).simplified().toStdString();
        const std::string description = m.captured(2).simplified().toStdString();
        EXPECT_NE(man.find(names + " " + description), std::string::npos)
            << "not in the manual page: " << names << " " << description;
    }
    EXPECT_EQ(count, 6) << options.toStdString();
    EXPECT_NE(man.find("Quorvane 1.02"), std::string::npos);
}

} // namespace
