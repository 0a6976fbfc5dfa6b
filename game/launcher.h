#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane {

// Where Run finds the game's command line: this value of the machine-wide key (a path from the
// root, as TRegistry keeps it).
inline constexpr const char* gameInstallKey = R"(Software\Blizzard Entertainment\Starcraft)";
inline constexpr const char* gameCommandLineValue = "Program";

// Hands a command line (UTF-8) to the system's program starter and returns when that has taken it:
// it never waits for the program, never throws, and does not look at WinExec's result. What it
// returns is empty, or says why the line could not even be handed over (under Wine: no helper, no
// Wine, Wine's own refusal), for the standard error.
//
// Windows: WinExec(text in the ANSI code page, SW_RESTORE); the program inherits our current
// directory.
// Elsewhere: the same WinExec(text, SW_RESTORE), made by our helper program inside the Wine prefix
// winePrefix() (wine_helper.h), so the game gets the command line, the program search and the show
// state that WinExec gives a Windows program there, and the player's own environment. The helper
// starts with our current directory, which Wine maps to its own: a folder inside the prefix's
// drives appears as that drive's path, any other folder as a path on Wine's Z: drive (Unix root)
// when the prefix has one. Nothing starts in a folder that is no Wine prefix (isWinePrefix), where
// Wine would make a new one, and Wine does not start at all for a line without a program, which
// WinExec would refuse.
std::string startCommandLine(const std::string& commandLine);

#ifndef _WIN32

// startCommandLine with a given prefix instead of winePrefix().
std::string startCommandLineInPrefix(const std::string& commandLine, const std::filesystem::path& prefix);

struct GameStart {
    std::string commandLine; // as TRegistry::ReadString reads it
    std::string failure;     // why it could not be handed over, as startCommandLine gives it
};

// Run's read of the game's command line and its start together, for a prefix whose Wine server
// runs: there the read needs a helper run of its own, and one helper run does both
// (helperReadAndRun). The read throws as TRegistry::ReadString does. Where Wine did not run that
// helper at all, it said why on the player's standard error, which the helper shares with the
// game: the read is then made by a helper whose standard error we read, which gives the reason for
// the message, and a read that works so is started apart. Every exchange keeps to one deadline.
// Nothing, and nothing done, when no server runs for the prefix.
std::optional<GameStart> readAndStartInPrefix(const std::filesystem::path& prefix);

#endif

} // namespace quorvane
