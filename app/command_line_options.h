#pragma once

#include "game/platform.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>

namespace quorvane {

// What the command line asks for. Parsing happens before any window exists, so that help,
// version and mistakes need no display.
struct CommandLineOptions {
    enum class Action { Run, ShowHelp, ShowVersion, ShowPlatformAnswer, Fail };
    Action action = Action::Run;
    // The help or version text or the platform's answer (for stdout), or the message of a mistake
    // (for stderr).
    QString text;
    // What the platform's answer adds on stderr (for an empty list: that nothing was found).
    QString note;
    bool verbose = false;
    // Keep the settings file in settingsFolderOfDesktop() instead of the current folder.
    bool desktopSettings = false;
    // The platform's own options that were given (on Linux --prefix, made absolute against the
    // current folder).
    quorvane::PlatformArguments platform;
};

// Exit status for a mistake on the command line.
inline constexpr int usageErrorStatus = 2;
// Exit status when the settings folder cannot be made or entered.
inline constexpr int startFailureStatus = 1;

// arguments[0] is the program's name. Unknown options, a missing value, a stray argument and a
// value the platform refuses (a prefix that is not a folder) give Action::Fail.
CommandLineOptions parseCommandLine(const QStringList& arguments);

// $XDG_CONFIG_HOME/quorvane when that variable holds an absolute path, else ~/.config/quorvane
// (on Windows: the folder of the user's application data).
std::filesystem::path settingsFolderOfDesktop();

// Creates the folder (with its parents) and makes it the current folder, so that the settings
// file (settingsFileName()) lives there and the game started by Run starts there too. An error text,
// or nothing when it worked.
std::optional<QString> enterSettingsFolder(const std::filesystem::path& folder);

// Applies the options that act before the window: the settings folder. (The platform decides
// where the game is before, while the current folder is still the one Quorvane was started in.)
// An error text, or nothing when it worked.
std::optional<QString> applyStartOptions(const CommandLineOptions& options);

// The lines --verbose prints at start: the platform's report (on Linux the Wine prefix in use, its
// state, why it was chosen, the Wine program and the helper) and the settings file in use (as an
// absolute path).
QString startReport(const quorvane::Platform& platform);

} // namespace quorvane
