// parseCommandLine and the start options, called in-process.
#include "app/command_line_options.h"
#include "game/wine/wine_platform.h"
#include "support/wine_prefixes.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;
using quorvane::CommandLineOptions;
using Action = CommandLineOptions::Action;

namespace {

// Runs each test inside a scratch folder of its own that holds a Wine prefix "prefix" and a plain
// file "a-file", so the tests can pass relative paths. The current folder and the environment
// belong to the whole process, so these tests cannot run in parallel threads.
class CommandLineTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The name and version are static in Qt and need no application object; the version test
        // expects exactly these two in its output.
        QCoreApplication::setApplicationName("Quorvane");
        QCoreApplication::setApplicationVersion("1.02");
        start_ = fs::current_path();
        // The process id keeps simultaneous runs apart, and the test name keeps the tests of one
        // run apart.
        scratch_ = fs::temp_directory_path()
                   / ("quorvane-cli-" + std::to_string(::getpid()) + "-"
                      + testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder of the same name, as process ids are
        // reused.
        fs::remove_all(scratch_);
        quorvane::tests::makeWinePrefix(scratch_ / "prefix", "win64", quorvane::tests::GameInstall::None);
        std::ofstream(scratch_ / "a-file") << "x";
        fs::current_path(scratch_);
    }
    void TearDown() override
    {
        // Leaves the scratch folder before it is deleted; otherwise the process would stand in a
        // removed folder and current_path() would fail in the next SetUp.
        fs::current_path(start_);
        fs::remove_all(scratch_);
        ::unsetenv("XDG_CONFIG_HOME");
    }

    static CommandLineOptions parse(QStringList arguments)
    {
        // The first element is the program name, as in argv, so the tests list only what a user
        // types after it.
        arguments.prepend("quorvane");
        return quorvane::parseCommandLine(arguments);
    }

    fs::path start_;
    fs::path scratch_;
};

TEST_F(CommandLineTest, OptionsThatStartTheWindow)
{
    const CommandLineOptions none = parse({});
    EXPECT_EQ(none.action, Action::Run);
    EXPECT_FALSE(none.verbose);
    EXPECT_FALSE(none.desktopSettings);
    EXPECT_TRUE(none.platform.empty());

    const CommandLineOptions all = parse({"--verbose", "--xdg-settings", "--prefix", "prefix"});
    EXPECT_EQ(all.action, Action::Run);
    EXPECT_TRUE(all.verbose);
    EXPECT_TRUE(all.desktopSettings);
    // A relative prefix is taken against the folder Quorvane was started in.
    EXPECT_EQ(all.platform, (quorvane::PlatformArguments{{"prefix", (scratch_ / "prefix").string()}}));
    // The form with an equals sign, given an absolute path: it comes back unchanged, with its
    // trailing slash.
    EXPECT_EQ(parse({"--prefix=" + QString::fromStdString((scratch_ / "prefix/").string())}).platform.at("prefix"),
              (scratch_ / "prefix/").string());
}

TEST_F(CommandLineTest, MistakesFailWithTheirReason)
{
    // The reasons quote the argument as it was typed: 'missing', not its absolute path. The empty
    // value of "--prefix=" counts as a folder that does not exist, unlike "--prefix" alone, which
    // lacks a value.
    const struct {
        QStringList arguments;
        QString reason;
    } cases[] = {
        {{"--bogus"}, "Unknown option 'bogus'."},
        {{"-x"}, "Unknown option 'x'."},
        {{"--prefix"}, "Missing value after '--prefix'."},
        {{"--prefix", "missing"}, "The Wine prefix 'missing' is not an existing folder."},
        {{"--prefix", "a-file"}, "The Wine prefix 'a-file' is not an existing folder."},
        {{"--prefix="}, "The Wine prefix '' is not an existing folder."},
        {{"--verbose=yes"}, "Unexpected value after '--verbose'."},
        {{"Quorvane.ini"}, "Unexpected argument 'Quorvane.ini'."},
        // A mistake wins over --help and --version: nothing is started either way.
        {{"--help", "--bogus"}, "Unknown option 'bogus'."},
    };
    for (const auto& c : cases) {
        // The cases share the same assertions, so the trace tells which command line failed.
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLineOptions options = parse(c.arguments);
        EXPECT_EQ(options.action, Action::Fail);
        EXPECT_EQ(options.text.toStdString(),
                  ("quorvane: " + c.reason + "\nTry 'quorvane --help' for more information.\n").toStdString());
    }
}

TEST_F(CommandLineTest, HelpNamesThePrefixInUseAndEveryOption)
{
    for (const char* help : {"--help", "-h"}) {
        const CommandLineOptions options = parse({help, "--prefix", "prefix"});
        EXPECT_EQ(options.action, Action::ShowHelp);
        const std::string text = options.text.toStdString();
        // rfind with position 0 can match only at the start, so this is a test for how the text
        // begins.
        EXPECT_EQ(text.rfind("Usage: quorvane [options]\nManages the online gateways", 0), 0u) << text;
        // The prefix is given as a relative path, yet the help shows it in full, along with the
        // reason for the choice.
        EXPECT_NE(text.find("Wine prefix in use: " + (scratch_ / "prefix").string()
                            + " (Wine server not running)\nChosen because: given with --prefix\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Settings file: ./Quorvane.ini in the current folder"), std::string::npos) << text;
        for (const char* option :
             {"--help", "--version", "--prefix <dir>", "--verbose", "--xdg-settings", "--list-prefixes"})
            EXPECT_NE(text.find(option), std::string::npos) << option;
    }
    ::setenv("XDG_CONFIG_HOME", (scratch_ / "config").c_str(), 1);
    // With --xdg-settings the help names the full path under the variable set just above, instead
    // of the current folder.
    EXPECT_NE(parse({"--help", "--xdg-settings"})
                  .text.toStdString()
                  .find("Settings file: " + (scratch_ / "config/quorvane/Quorvane.ini").string()),
              std::string::npos);
}

TEST_F(CommandLineTest, Version)
{
    for (const char* version : {"--version", "-v"}) {
        const CommandLineOptions options = parse({version});
        EXPECT_EQ(options.action, Action::ShowVersion);
        EXPECT_EQ(options.text.toStdString(), "Quorvane 1.02\n");
    }
}

TEST_F(CommandLineTest, DesktopSettingsFolderFollowsXdgConfigHome)
{
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(quorvane::settingsFolderOfDesktop(), fs::path("/somewhere/config/quorvane"));
    // A relative or empty value is ignored, as the XDG base directory rules say.
    for (const char* ignored : {"relative/config", ""}) {
        ::setenv("XDG_CONFIG_HOME", ignored, 1);
        EXPECT_EQ(quorvane::settingsFolderOfDesktop(), fs::path(home) / ".config/quorvane");
    }
    ::unsetenv("XDG_CONFIG_HOME");
    // Unset is a case of its own, apart from the empty value tried in the loop.
    EXPECT_EQ(quorvane::settingsFolderOfDesktop(), fs::path(home) / ".config/quorvane");
}

TEST_F(CommandLineTest, EnteringTheSettingsFolderMakesItAndMovesThere)
{
    // Two parent folders are missing as well, so making only the last one would not be enough.
    const fs::path folder = scratch_ / "config/deeper/quorvane";
    // The result is an optional error text: false means that it worked.
    EXPECT_FALSE(quorvane::enterSettingsFolder(folder));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(fs::current_path(), folder);
    // Already there: nothing to do, no error.
    EXPECT_FALSE(quorvane::enterSettingsFolder(folder));

    // A plain file in place of the parent folder makes this fail even for root, whom missing write
    // permission would not stop.
    const auto error = quorvane::enterSettingsFolder(scratch_ / "a-file/quorvane");
    // Ends the test here when there is no error, because the next check dereferences it.
    ASSERT_TRUE(error);
    // Only the beginning is compared, as the text after the colon is the reason for the failure
    // and is left open here.
    EXPECT_TRUE(error->startsWith("Cannot use the settings folder "
                                  + QString::fromStdString((scratch_ / "a-file/quorvane").string()) + ": "))
        << error->toStdString();
    // The failed call has not moved the process: it is still in the folder entered before.
    EXPECT_EQ(fs::current_path(), folder);
}

TEST_F(CommandLineTest, StartReportNamesThePrefixItsStateAndWhy)
{
    ::setenv("XDG_CONFIG_HOME", (scratch_ / "config").c_str(), 1);
    EXPECT_FALSE(quorvane::applyStartOptions(parse({"--verbose", "--xdg-settings"})));
    EXPECT_EQ(fs::current_path(), scratch_ / "config/quorvane");

    const fs::path helpers = scratch_ / "helpers";
    fs::create_directories(helpers);
    // The 64-bit name matches the win64 prefix made in SetUp, and the report below expects this
    // helper.
    std::ofstream(helpers / "quorvane-wine-helper64.exe") << "MZ";
    // Builds a new platform at each call, so the changes made to the files between two reports can
    // show in the second.
    const auto platformAt = [&](const fs::path& prefix) {
        return quorvane::WinePlatform({prefix, "given by $WINEPREFIX", {}, std::nullopt}, scratch_ / "config/quorvane",
                                      {helpers});
    };
    // A Wine of a launcher's kind: its wine.inf beside it, which the prefix was last set up with.
    const fs::path wine = scratch_ / "runner/bin/wine";
    quorvane::tests::writeFile(wine, "#!/bin/sh\n");
    // Adds to the permissions the file has; without the add option the file would be left with
    // execute permission alone and lose its read permission.
    fs::permissions(wine, fs::perms::owner_exec, fs::perm_options::add);
    const fs::path inf = scratch_ / "runner/share/wine/wine.inf";
    quorvane::tests::writeFile(inf, "[Version]\n");
    // Sets the file to the same second that the prefix stamp below holds, which makes the report
    // say "matches"; with 1600000000 in the stamp it says "differs". The conversion is needed
    // because the file clock may count from another epoch than the system clock.
    fs::last_write_time(
        inf, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1700000000))));
    quorvane::tests::writeFile(scratch_ / "prefix/.update-timestamp", "1700000000\n");
    ::setenv("WINE", wine.c_str(), 1);
    // Compares the whole report, so the order of its lines is fixed here too, not just their
    // words.
    EXPECT_EQ(quorvane::startReport(platformAt(scratch_ / "prefix")).toStdString(),
              "Wine prefix: " + (scratch_ / "prefix").string() + " (Wine server not running)\n"
                  + "Chosen because: given by $WINEPREFIX\n" + "Wine program: " + wine.string() + " ($WINE)\n"
                  + "Prefix update stamp: matches " + inf.string() + " (Wine will not update the prefix)\n"
                  + "Wine helper: " + (helpers / "quorvane-wine-helper64.exe").string() + " (for a 64-bit prefix)\n"
                  + "Settings file: " + (scratch_ / "config/quorvane/Quorvane.ini").string() + "\n");
    // Another Wine's stamp: the player's $WINE may update the prefix without a question.
    quorvane::tests::writeFile(scratch_ / "prefix/.update-timestamp", "1600000000\n");
    const std::string otherStamp = quorvane::startReport(platformAt(scratch_ / "prefix")).toStdString();
    EXPECT_NE(otherStamp.find("Prefix update stamp: differs from " + inf.string()
                              + " (this Wine would first update the prefix)\n"),
              std::string::npos)
        << otherStamp;
    EXPECT_EQ(otherStamp.find("Run asks"), std::string::npos) << otherStamp;

    // What is missing is named, with where it was looked for.
    fs::remove(helpers / "quorvane-wine-helper64.exe");
    ::setenv("WINE", (scratch_ / "no-wine").c_str(), 1);
    // Taken as a string while $WINE is still set, so the checks below no longer depend on the
    // environment.
    const std::string report = quorvane::startReport(platformAt(scratch_ / "prefix")).toStdString();
    ::unsetenv("WINE");
    EXPECT_NE(report.find("Wine program: " + (scratch_ / "no-wine").string() + " ($WINE; not found)\n"),
              std::string::npos)
        << report;
    // Without a helper there is no path to show, so the line gives the bare file name and the
    // folder that was searched.
    EXPECT_NE(report.find("Wine helper: quorvane-wine-helper64.exe (for a 64-bit prefix; not found in "
                          + helpers.string() + ")\n"),
              std::string::npos)
        << report;

    // A folder that is no prefix, or is gone by now, is named as such.
    EXPECT_NE(quorvane::startReport(platformAt(scratch_ / "config"))
                  .toStdString()
                  .find("config (not a Wine prefix: it has no system.reg)\n"),
              std::string::npos);
    EXPECT_NE(quorvane::startReport(platformAt(scratch_ / "gone")).toStdString().find("gone (does not exist)\n"),
              std::string::npos);
}

// The order of the choice, in a home where one launcher's prefix holds the game.
TEST_F(CommandLineTest, PrefixOptionThenWineprefixThenTheGamesPrefix)
{
    const fs::path home = scratch_ / "home";
    // The only prefix in this home, and it holds the game, so the last step below has exactly one
    // candidate.
    quorvane::tests::makeWinePrefix(home / ".PlayOnLinux/wineprefix/StarCraft", "win32",
                                    quorvane::tests::GameInstall::Installed);
    const char* savedHome = std::getenv("HOME");
    // Copied at once, because the setenv below may invalidate the pointer that getenv gave.
    const std::string previousHome = savedHome ? savedHome : "";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");

    ::setenv("WINEPREFIX", "relative/prefix", 1);
    // Takes the same path as a start: parse, make the platform, ask for its report. The newline is
    // searched for from "Chosen because: " on, so the cut keeps the report up to the end of that
    // line and drops the lines on Wine program, helper and settings.
    const auto decided = [&](const QStringList& arguments) {
        const std::unique_ptr<quorvane::Platform> platform =
            quorvane::Platform::make(parse(arguments).platform, scratch_ / "settings");
        // No choices means that the prefix is settled and the player has nothing to pick.
        EXPECT_TRUE(platform->choices().empty());
        const std::string report = platform->report();
        return report.substr(0, report.find('\n', report.find("Chosen because: ")));
    };
    // Builds the expected two lines without a final newline, as `decided` cuts before it.
    const auto decision = [](const fs::path& prefix, const std::string& state, const std::string& reason) {
        return "Wine prefix: " + prefix.string() + " (" + state + ")\nChosen because: " + reason;
    };
    // $WINEPREFIX is still set here, so this shows that the option wins over it. Each later step
    // takes away the stronger source to reach the next one.
    EXPECT_EQ(decided({"--prefix", "prefix"}),
              decision(scratch_ / "prefix", "Wine server not running", "given with --prefix"));
    // $WINEPREFIX need not be a prefix: the user named it, and Save will say what it is.
    EXPECT_EQ(decided({}), decision(scratch_ / "relative/prefix", "does not exist", "given by $WINEPREFIX"));
    ::unsetenv("WINEPREFIX");

    EXPECT_EQ(decided({}), decision(home / ".PlayOnLinux/wineprefix/StarCraft", "Wine server not running",
                                    "the only prefix found that holds the game (PlayOnLinux)"));
    ::setenv("HOME", previousHome.c_str(), 1);
}

} // namespace
