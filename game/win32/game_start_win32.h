#pragma once

#include <string>

namespace quorvane {

// WinExec(text in the ANSI code page, SW_RESTORE): the program inherits our current directory. It
// never waits for the program, never throws, and does not look at WinExec's result.
void startCommandLine(const std::string& commandLine);

} // namespace quorvane
