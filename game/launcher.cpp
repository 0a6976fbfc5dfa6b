/*
 * Passes a command line to the starter set through setProgramStarter, or to the system when none
 * is set.
 */
#include "game/launcher.h"

#include <utility>

namespace quorvane {

namespace {

ProgramStarter& testStarter()
{
    static ProgramStarter starter;
    return starter;
}

} // namespace

ProgramStarter setProgramStarter(ProgramStarter starter)
{
    // The previous starter is returned, so a caller can put it back.
    return std::exchange(testStarter(), std::move(starter));
}

void startCommandLine(const std::string& commandLine)
{
    if (const ProgramStarter& starter = testStarter()) {
        try {
            starter(commandLine);
        } catch (...) {
        }
        return;
    }
    detail::startWithSystem(commandLine);
}

} // namespace quorvane
