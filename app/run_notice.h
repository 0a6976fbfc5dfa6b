#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace quorvane {

// Starts a command line; returns why it could not be handed over, or nothing (startCommandLine).
using ProgramStarter = std::function<std::string(const std::string& commandLine)>;

// The starter that Run uses, telling `out` why nothing starts when the game's command line (the
// registry value "Program") is missing or blank, or could not be handed over, which the window
// itself never shows. Aimed at a folder that is no Wine prefix it starts nothing and throws an
// Exception that names the folder and how to choose another, for the standard error display.
std::function<void(const std::string& commandLine)> starterWithNotice(ProgramStarter start, std::ostream& out);

#ifndef _WIN32
// Run's read and start in one helper run while the Wine prefix's server runs
// (readAndStartInPrefix), with the notices of starterWithNotice. False, with nothing done, when no
// server runs for the prefix.
std::function<bool()> readAndStartWithNotice(std::ostream& out);
#endif

} // namespace quorvane
