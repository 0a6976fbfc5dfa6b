#include "game/launcher.h"

#include "game/wine/helper/wine_helper.h"
#include "game/wine/wine_prefix.h"

namespace quorvane {

void startCommandLineInPrefix(const std::string& commandLine, const std::filesystem::path& prefix)
{
    // Wine would make a whole new prefix in a folder that is none.
    if (!isWinePrefix(prefix))
        return;
    try {
        helperRunDetached(prefix, commandLine); // a failed start is not reported
    } catch (...) {
    }
}

void startCommandLine(const std::string& commandLine)
{
    try {
        startCommandLineInPrefix(commandLine, winePrefix());
    } catch (...) {
    }
}

} // namespace quorvane
