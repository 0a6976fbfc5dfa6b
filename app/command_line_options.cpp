/*
 * Turns the arguments into a CommandLineOptions value and carries out its settings folder part.
 * parseCommandLine() only reads: it registers its own and the platform's options, stops at the
 * first mistake, collects the values and picks the action last. applyStartOptions() then changes
 * the current folder, so whatever depends on the folder the program was started in has to be
 * settled between the two. startReport() names the file in the folder that is current when it is
 * called, so it belongs after that change.
 */
#include "app/command_line_options.h"

#include "slots/settings_file.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdlib>
#include <system_error>

namespace quorvane {

namespace {

QString pathText(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QString::fromStdString(path.string());
#endif
}

// Describes the outcome of the options given with --help: the platform is made from them, and the
// settings line follows --xdg-settings. So this has to wait until the options are filled in.
QString description(const CommandLineOptions& options)
{
    QString text = "Manages the online gateways of StarCraft 1.08 and starts the game.\n";
    text += QString::fromStdString(Platform::make(options.platform, settingsFolderOfDesktop())->help());
    text += "Settings file: "
            + (options.desktopSettings ? pathText(settingsFolderOfDesktop() / settingsFileBaseName)
                                       : QString("./") + settingsFileBaseName + " in the current folder");
    return text;
}

} // namespace

CommandLineOptions parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Not addHelpOption(): its --help-all lists the toolkit's own options, which this parser,
    // running before the toolkit starts, does not take.
    const QCommandLineOption help({"h", "help"}, "Displays help on commandline options.");
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption verbose(
        "verbose", "Print at start the Wine prefix in use, why it was chosen and whether its Wine "
                   "server is running, the Wine program and the helper that are used and whether each "
                   "was found, whether that Wine would first update the prefix, and the settings file.");
    parser.addOption(verbose);
    const QCommandLineOption desktopSettings(
        "xdg-settings", "Keep the settings file in $XDG_CONFIG_HOME/quorvane (default "
                        "~/.config/quorvane), made when missing, instead of the current folder. The "
                        "desktop entry uses it.");
    parser.addOption(desktopSettings);
    const std::vector<PlatformOption> platformOptions = Platform::options();
    for (const PlatformOption& option : platformOptions)
        parser.addOption({QString::fromStdString(option.name), QString::fromStdString(option.description),
                          QString::fromStdString(option.valueName)});

    // The action is Run from the start and stays so unless a branch below picks another.
    CommandLineOptions options;
    const QString program = QCoreApplication::applicationName().toLower();
    // Returns a copy of the options filled so far. With the program name "quorvane", a stray "x"
    // gives "quorvane: Unexpected argument 'x'." and the hint on the next line.
    const auto fail = [&](const QString& message) {
        options.action = CommandLineOptions::Action::Fail;
        options.text = program + ": " + message + "\nTry '" + program + " --help' for more information.\n";
        return options;
    };
    // parse() only reports a mistake, where process() would print and exit by itself and needs the
    // application object.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return fail("Unexpected argument '" + parser.positionalArguments().constFirst() + "'.");
    options.verbose = parser.isSet(verbose);
    options.desktopSettings = parser.isSet(desktopSettings);
    std::optional<std::string> answering;
    for (const PlatformOption& option : platformOptions) {
        const QString name = QString::fromStdString(option.name);
        if (!parser.isSet(name))
            continue;
        // An option without a value name is a plain switch, so its check gets an empty string. Of
        // a value option given twice, the last value counts.
        const Platform::CheckedValue checked =
            Platform::check(option.name, option.valueName.empty() ? std::string() : parser.value(name).toStdString());
        if (!checked.mistake.empty())
            return fail(QString::fromStdString(checked.mistake));
        // Keeps the value that the check handed back, not the text that was typed.
        options.platform[option.name] = checked.value;
        // With several printing options given, the last one in the platform's list answers,
        // whatever their order on the command line.
        if (option.printsAndEnds)
            answering = option.name;
    }
    // Mistakes have returned by now, so "--help x" fails. Help comes before version and version
    // before a platform answer: "--version --help" shows help.
    if (parser.isSet(help)) {
        parser.setApplicationDescription(description(options));
        options.action = CommandLineOptions::Action::ShowHelp;
        // Qt names the program from the application object, which does not exist yet.
        const QString helpText = parser.helpText();
        // Swaps Qt's first line, up to the first line break, for one with the right name and keeps
        // the rest, line break included.
        options.text = "Usage: " + program + " [options]" + helpText.mid(helpText.indexOf('\n'));
    } else if (parser.isSet(version)) {
        options.action = CommandLineOptions::Action::ShowVersion;
        options.text = QCoreApplication::applicationName() + ' ' + QCoreApplication::applicationVersion() + '\n';
    } else if (answering) {
        const Platform::Answer answer = Platform::answer(*answering);
        options.action = CommandLineOptions::Action::ShowPlatformAnswer;
        options.text = QString::fromStdString(answer.text);
        options.note = QString::fromStdString(answer.note);
    }
    return options;
}

std::filesystem::path settingsFolderOfDesktop()
{
#ifdef _WIN32
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdWString() + L"/quorvane";
#else
    // The XDG base directory rules ignore a relative $XDG_CONFIG_HOME.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // An empty value is no absolute path either, so unset, empty and relative all fall through to
    // the home folder.
    if (configHome && std::filesystem::path(configHome).is_absolute())
        return std::filesystem::path(configHome) / "quorvane";
    const char* home = std::getenv("HOME");
    // An empty $HOME counts as unset.
    return std::filesystem::path(home && *home ? home : QDir::homePath().toStdString()) / ".config" / "quorvane";
#endif
}

std::optional<QString> enterSettingsFolder(const std::filesystem::path& folder)
{
    // Both calls report through this code instead of throwing, and a folder that could not be made
    // is not entered. One that exists already is no error.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error)
        std::filesystem::current_path(folder, error);
    if (error)
        return "Cannot use the settings folder " + pathText(folder) + ": " + QString::fromStdString(error.message())
               + ".";
    return std::nullopt;
}

std::optional<QString> applyStartOptions(const CommandLineOptions& options)
{
    if (options.desktopSettings)
        return enterSettingsFolder(settingsFolderOfDesktop());
    return std::nullopt;
}

QString startReport(const Platform& platform)
{
    // If the current folder cannot be read, the path comes back empty and the report shows the
    // bare file name.
    std::error_code error;
    return QString::fromStdString(platform.report())
           + "Settings file: " + pathText(std::filesystem::current_path(error) / settingsFileBaseName) + "\n";
}

} // namespace quorvane
