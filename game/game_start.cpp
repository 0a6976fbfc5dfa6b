#include "game/game_start.h"

#include <algorithm>
#include <cctype>

namespace quorvane {

void noticeRun(const std::string& commandLine, const std::string& failure, const std::string& where, std::ostream& out)
{
    if (std::all_of(commandLine.begin(), commandLine.end(), [](unsigned char c) { return std::isspace(c); }))
        out << "quorvane: Run starts nothing: the game's command line, value \"" << gameCommandLineValue
            << "\" of HKEY_LOCAL_MACHINE\\" << gameInstallKey << ", is missing or blank" << where << ".\n";
    if (!failure.empty())
        out << "quorvane: Run could not start the game: " << failure << "\n";
    out << std::flush;
}

} // namespace quorvane
