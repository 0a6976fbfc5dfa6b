#include "app/command_line_options.h"

#include "slots/settings_file.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdlib>
#include <system_error>

#ifndef _WIN32
#include "app/prefix_choice.h"
#include "game/wine/helper/wine_helper.h"
#include "game/wine/wine_prefix.h"
#include "game/wine/wine_server.h"
#endif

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

#ifndef _WIN32
QString prefixState(const std::filesystem::path& prefix)
{
    std::error_code error;
    if (!std::filesystem::is_directory(prefix, error))
        return "does not exist";
    if (!isWinePrefix(prefix))
        return "not a Wine prefix: it has no system.reg";
    return wineServerRunning(prefix) ? "Wine server running" : "Wine server not running";
}

// The Wine and the helper that the registry of a running server and Run go through.
QString wineToolsReport(const std::filesystem::path& prefix)
{
    const WineChoice wine = wineForPrefix(prefix);
    QString text = "Wine program: " + QString::fromStdString(wine.program) + " (" + QString::fromStdString(wine.why)
                   + (wine.found ? ")\n" : "; not found)\n");
    const std::string name = wineHelperName(prefix);
    const QString kind = name == "quorvane-wine-helper64.exe" ? "64-bit" : "32-bit";
    if (const auto helper = wineHelperProgram(prefix))
        return text + "Wine helper: " + pathText(*helper) + " (for a " + kind + " prefix)\n";
    QString folders;
    for (const std::filesystem::path& folder : wineHelperFolders())
        folders += (folders.isEmpty() ? "" : ", ") + pathText(folder);
    return text + "Wine helper: " + QString::fromStdString(name) + " (for a " + kind + " prefix; not found in "
           + folders + ")\n";
}
#endif

QString description(const CommandLineOptions& options)
{
    QString text = "Manages the online gateways of StarCraft 1.08 and starts the game.\n";
#ifndef _WIN32
    text += "The game runs under Wine. Quorvane works on the registry of the Wine prefix given\n"
            "by --prefix, else $WINEPREFIX, else the one that holds the game among ~/.wine and\n"
            "the prefixes of Lutris, Bottles, Steam, Heroic and PlayOnLinux (their Flatpak\n"
            "builds too; --list-prefixes shows them). When several hold it, the player picks\n"
            "one at start and the pick is remembered; when none does, ~/.wine. The game is\n"
            "started, and the registry reached while a Wine server runs for the prefix, by a\n"
            "helper program of Quorvane's run with $WINE, else the Wine of that running server,\n"
            "else \"wine\" from PATH.\n"
            "\n";
    const PrefixDecision prefix = decidePrefix(options);
    if (prefix.playerMustPick())
        text += "Wine prefix in use: to be picked at start\n";
    else
        text += "Wine prefix in use: " + pathText(prefix.prefix) + " (" + prefixState(prefix.prefix) + ")\n";
    text += "Chosen because: " + prefix.reason + "\n";
    if (!prefix.playerMustPick())
        text += wineToolsReport(prefix.prefix);
#endif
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
#ifndef _WIN32
    const QCommandLineOption prefix(
        "prefix", "The Wine prefix whose registry and game Quorvane works on, over $WINEPREFIX.", "dir");
    parser.addOption(prefix);
#endif
    const QCommandLineOption verbose(
        "verbose", "Print at start the Wine prefix in use, why it was chosen and whether its Wine "
                   "server is running, the Wine program and the helper that are used and whether each "
                   "was found, and the settings file.");
    parser.addOption(verbose);
    const QCommandLineOption desktopSettings(
        "xdg-settings", "Keep the settings file in $XDG_CONFIG_HOME/quorvane (default "
                        "~/.config/quorvane), made when missing, instead of the current folder. The "
                        "desktop entry uses it.");
    parser.addOption(desktopSettings);
#ifndef _WIN32
    const QCommandLineOption listPrefixes(
        "list-prefixes", "Print the Wine prefixes found in $WINEPREFIX, ~/.wine and the game launchers' "
                         "folders, one a line: the folder, who keeps it, 32-bit or 64-bit, and whether "
                         "the game is in it (tabs between).");
    parser.addOption(listPrefixes);
#endif

    CommandLineOptions options;
    const QString program = QCoreApplication::applicationName().toLower();
    const auto fail = [&](const QString& message) {
        options.action = CommandLineOptions::Action::Fail;
        options.text = program + ": " + message + "\nTry '" + program + " --help' for more information.\n";
        return options;
    };
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return fail("Unexpected argument '" + parser.positionalArguments().constFirst() + "'.");
    options.verbose = parser.isSet(verbose);
    options.desktopSettings = parser.isSet(desktopSettings);
#ifndef _WIN32
    if (parser.isSet(prefix)) {
        const QString folder = parser.value(prefix);
        std::error_code error;
        if (folder.isEmpty() || !std::filesystem::is_directory(folder.toStdString(), error))
            return fail("The Wine prefix '" + folder + "' is not an existing folder.");
        options.prefix = std::filesystem::absolute(folder.toStdString()).lexically_normal();
    }
#endif
    if (parser.isSet(help)) {
        parser.setApplicationDescription(description(options));
        options.action = CommandLineOptions::Action::ShowHelp;
        // Qt names the program from the application object, which does not exist yet.
        const QString helpText = parser.helpText();
        options.text = "Usage: " + program + " [options]" + helpText.mid(helpText.indexOf('\n'));
    } else if (parser.isSet(version)) {
        options.action = CommandLineOptions::Action::ShowVersion;
        options.text = QCoreApplication::applicationName() + ' ' + QCoreApplication::applicationVersion() + '\n';
    }
#ifndef _WIN32
    else if (parser.isSet(listPrefixes)) {
        options.action = CommandLineOptions::Action::ListPrefixes;
        options.text = prefixListing(discoverPrefixes(LauncherHome::ofEnvironment()));
    }
#endif
    return options;
}

std::filesystem::path settingsFolderOfDesktop()
{
#ifdef _WIN32
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdWString() + L"/quorvane";
#else
    // The XDG base directory rules ignore a relative $XDG_CONFIG_HOME.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome && std::filesystem::path(configHome).is_absolute())
        return std::filesystem::path(configHome) / "quorvane";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : QDir::homePath().toStdString()) / ".config" / "quorvane";
#endif
}

std::optional<QString> enterSettingsFolder(const std::filesystem::path& folder)
{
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

QString startReport([[maybe_unused]] const QString& prefixReason)
{
    QString report;
#ifndef _WIN32
    report += "Wine prefix: " + pathText(winePrefix()) + " (" + prefixState(winePrefix()) + ")\n";
    if (!prefixReason.isEmpty())
        report += "Chosen because: " + prefixReason + "\n";
    report += wineToolsReport(winePrefix());
#endif
    std::error_code error;
    report += "Settings file: " + pathText(std::filesystem::current_path(error) / settingsFileBaseName) + "\n";
    return report;
}

} // namespace quorvane
