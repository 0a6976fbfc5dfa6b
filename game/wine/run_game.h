#pragma once

// Run in a Wine prefix, planned once when the click begins (wine_plan.h) and carried out so: with
// the prefix's server up, one helper start reads the game's command line and starts it; without,
// the line is read from the prefix's files, and Wine starts only for a line that is not blank, and
// only after the player's yes where the plan asks for one.

#include "game/wine/registry/wine_prefix_registry.h"

#include <functional>
#include <string>

namespace quorvane {

struct RunInPrefix {
    std::string commandLine; // as read
    std::string failure;     // why it could not be handed to WinExec, when it could not
    bool declined = false;   // the player said no to the Wine it would take: nothing started
};

// Throws what ReadString throws for the line, and Exception for a folder that is no prefix.
RunInPrefix runGameInPrefix(WinePrefixRegistry& registry, const std::function<bool(const std::string&)>& ask);

} // namespace quorvane
