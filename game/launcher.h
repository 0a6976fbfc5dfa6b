#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// Hands a command line (UTF-8) to the system's program starter and returns at once: it never waits
// for the program, reports nothing and never throws.
//
// Windows: WinExec(text in the ANSI code page, SW_RESTORE); the program inherits our current
// directory.
// Elsewhere: the program is found in the Wine prefix winePrefix() the way Windows finds it (see
// wineArguments) and started as `wine <program> <arguments...>` in its own session, with
// WINEPREFIX set and WINEDEBUG=-all, standard streams on /dev/null and none of our other files
// open. Nothing is started when no program is found. Wine maps our current Unix directory to the
// program's current directory: a folder inside the prefix's drives appears as that drive's path,
// any other folder as a path on Wine's Z: drive (Unix root) when the prefix has one.
void startCommandLine(const std::string& commandLine);

#ifndef _WIN32

// The file a DOS path names in a Wine prefix: "X:\..." (or "X:/...") through <prefix>/dosdevices/x:,
// "." and ".." taken out, trailing dots and spaces of the last component dropped, each component
// matched exactly or else case-insensitively (ASCII) among the folder's entries. Nothing when the
// path is no drive-absolute DOS path or a component is missing. The result may be any kind of file.
std::optional<std::filesystem::path> unixPathInPrefix(const std::string& dosPath,
                                                      const std::filesystem::path& prefix);

// The program a candidate name from a command line denotes in the prefix, in the Windows form to
// start it with, as CreateProcess decides:
// - "X:\..." names a file of the prefix: the name itself when it exists (it must be a regular file:
//   an existing folder of that name fails the candidate, as in Windows), else the name with ".exe"
//   appended when it has no extension;
// - a name without a drive or leading separator is looked up in C:\windows\system32, then
//   C:\windows (the start of a Wine prefix's PATH): first with ".exe" appended in each folder (when
//   it has no extension), then as it is; the result is the full DOS path;
// - anything else (relative to the current folder, rooted without a drive, UNC, "C:name"): nothing.
std::optional<std::string> programInPrefix(const std::string& candidate, const std::filesystem::path& prefix);

// The argv for starting a command line with Wine in a prefix: {"wine", program, arguments...}, or
// nothing when no program is found (also for an empty or blank text).
std::optional<std::vector<std::string>> wineArguments(const std::string& commandLine,
                                                      const std::filesystem::path& prefix);

// Starts argv (argv[0] looked up in PATH) with WINEPREFIX=prefix and WINEDEBUG=-all, detached in its
// own session, never waited for and leaving no zombie. Returns false when nothing could be started
// (program not found in PATH, fork failed); what happens after the program's exec is not reported.
bool startDetached(const std::vector<std::string>& argv, const std::filesystem::path& prefix);

// startCommandLine with a given prefix instead of winePrefix().
void startCommandLineInPrefix(const std::string& commandLine, const std::filesystem::path& prefix);

#endif

} // namespace quorvane
