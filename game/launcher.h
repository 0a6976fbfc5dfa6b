#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane {

// Where Run finds the game's command line: this value of the machine-wide key.
inline constexpr const char* gameInstallKey = R"(\Software\Blizzard Entertainment\Starcraft\)";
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

// Run's read of the game's command line and its start together, for a prefix whose Wine server
// runs: there the read needs a helper run of its own, and one helper run does both
// (helperReadAndRun). Gives the text read as TRegistry::ReadString gives it and throws as it does.
// Nothing, and nothing started, when no server runs for the prefix, or when the helper ended
// without an answer: Wine then told why on the player's standard error, which that helper shares
// with the game, and Run made as a read and a start apart has the reason for the message. A helper
// stopped at the deadline, which may have started the game, fails the read with its reason.
std::optional<std::string> readAndStartInPrefix(const std::filesystem::path& prefix);

#endif

} // namespace quorvane
