#include "game/win32/game_start_win32.h"

#include "core/text/windows_text.h"

namespace quorvane {

void startCommandLine(const std::string& commandLine)
{
    try {
        // A line the ANSI code page cannot hold names no program the game's installer wrote.
        if (const auto ansi = fromWide(toWide(commandLine, CP_UTF8), CP_ACP))
            WinExec(ansi->c_str(), SW_RESTORE); // a failed start is not reported
    } catch (...) {
    }
}

} // namespace quorvane
