// The built program as a user starts it: every path that ends before the window. The toolkit is
// pointed at an X display that does not exist, so starting the window would fail instead of
// exiting as expected.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int exitCode;
    std::string out;
    std::string err;
};

// `runner`, when given, starts the program for us (its own arguments lead `arguments`).
Outcome runQuorvane(const QStringList& arguments, const QStringList& environment = {},
                    const QString& runner = {})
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
    const Outcome help = runQuorvane({"--help"}, {"WINEPREFIX=" + QString::fromStdString(prefix.string())});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: quorvane [options]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Wine prefix in use: " + prefix.string() + " (Wine server not running)"),
              std::string::npos) << help.out;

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

TEST(QuorvaneProgram, UnusableSettingsFolderExitsWithStatusOne)
{
    const fs::path folder = scratchFolder("config");
    std::ofstream(folder / "quorvane") << "a file where the folder belongs";
    const Outcome outcome = runQuorvane({"--xdg-settings"},
                                        {"XDG_CONFIG_HOME=" + QString::fromStdString(folder.string())});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err.rfind("quorvane: Cannot use the settings folder " + (folder / "quorvane").string() + ": ", 0), 0u)
        << outcome.err;
    fs::remove_all(folder);
}

// A user who may not write where $XDG_CONFIG_HOME points: the program says so instead of opening
// a window whose every save would fail.
TEST(QuorvaneProgram, SettingsFolderTheUserMayNotMakeExitsWithStatusOne)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as the user nobody";
    const fs::path folder = scratchFolder("root-config");
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const Outcome outcome = runQuorvane({"--reuid=65534", "--regid=65534", "--clear-groups", QUORVANE_PROGRAM,
                                   "--xdg-settings"},
                                  {"XDG_CONFIG_HOME=" + QString::fromStdString(folder.string())}, "setpriv");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "quorvane: Cannot use the settings folder " + (folder / "quorvane").string() +
                               ": Permission denied.\n");
    EXPECT_FALSE(fs::exists(folder / "quorvane"));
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
    EXPECT_EQ(count, 5) << options.toStdString();
    EXPECT_NE(man.find("Quorvane 1.02"), std::string::npos);
}

} // namespace
