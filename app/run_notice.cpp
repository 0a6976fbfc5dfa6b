/*
 * Wraps the start of the game so that a blank command line or a failed start is reported on a
 * stream. Both wrappers return closures that do their work when Run calls them and share the same
 * two notices. They keep a reference to the stream, which must outlive them.
 */
#include "app/run_notice.h"

#include "core/exception.h"
#include "game/launcher.h"

#ifndef _WIN32
#include "game/wine/wine_prefix.h"
#endif

#include <algorithm>
#include <cctype>

namespace quorvane {

namespace {

void noticeWhenBlank(const std::string& commandLine, std::ostream& out)
{
    // all_of is true for an empty range, so a missing value, read as "", counts as blank just like
    // one of spaces. The unsigned char keeps bytes above 127 valid for isspace.
    const bool blank =
        std::all_of(commandLine.begin(), commandLine.end(), [](unsigned char c) { return std::isspace(c); });
    if (!blank)
        return;
    out << "quorvane: Run starts nothing: the game's command line, value \"Program\" of "
           "HKEY_LOCAL_MACHINE\\Software\\Blizzard Entertainment\\Starcraft, is missing or blank"
#ifndef _WIN32
        << " in the Wine prefix " << winePrefix().string() << " (choose another with --prefix or $WINEPREFIX)"
#endif
        << ".\n"
        << std::flush;
}

void noticeWhenFailed(const std::string& failure, std::ostream& out)
{
    if (!failure.empty())
        out << "quorvane: Run could not start the game: " << failure << "\n" << std::flush;
}

} // namespace

std::function<void(const std::string& commandLine)> starterWithNotice(ProgramStarter start, std::ostream& out)
{
    return [start = std::move(start), &out](const std::string& commandLine) {
#ifndef _WIN32
        // Checked at each run rather than when the closure is made, and before anything is
        // started.
        if (!isWinePrefix(winePrefix()))
            throw Exception(notAWinePrefixMessage(winePrefix()));
#endif
        // The notice does not stop the run: a blank line is still passed to start.
        noticeWhenBlank(commandLine, out);
        noticeWhenFailed(start(commandLine), out);
    };
}

#ifndef _WIN32
std::function<bool()> readAndStartWithNotice(std::ostream& out)
{
    return [&out] {
        const std::optional<GameStart> started = readAndStartInPrefix(winePrefix());
        // No value means nothing was started, so no notice is written and the caller can start the
        // game another way.
        if (!started)
            return false;
        noticeWhenBlank(started->commandLine, out);
        noticeWhenFailed(started->failure, out);
        return true;
    };
}
#endif

} // namespace quorvane
