#pragma once

#include "game/wine/running/wine_context.h"

#include <string>

namespace quorvane {

// Hands the command line (UTF-8) to WinExec(text, SW_RESTORE), made by our helper inside the Wine
// prefix, and returns when WinExec has taken it: the game gets the command line, the program
// search and the show state that WinExec gives a Windows program there, and the player's own
// environment. The helper starts with our current directory, which Wine maps to its own: a folder
// inside the prefix's drives appears as that drive's path, any other folder as a path on Wine's Z:
// drive (Unix root) when the prefix has one. It never waits for the game and does not look at
// WinExec's result. What it returns is empty, or says why the line could not even be handed over
// (no helper, no Wine, Wine's own refusal).
//
// Nothing starts in a folder that is no Wine prefix, where Wine would make a new one, and Wine
// does not start at all for a line without a program, which WinExec would refuse.
std::string startCommandLineInPrefix(const std::string& commandLine, WineContext& wine, const WinePlan& plan);
// The same with a plan made now.
std::string startCommandLineInPrefix(const std::string& commandLine, WineContext& wine);

} // namespace quorvane
