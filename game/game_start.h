#pragma once

#include "game/registry_backend.h"

#include <ostream>
#include <string>
#include <string_view>

namespace quorvane {

// Where Run finds the game's command line: this value of the machine-wide key (a path from the
// root, as TRegistry keeps it).
inline constexpr const char* gameInstallKey = R"(Software\Blizzard Entertainment\Starcraft)";
inline constexpr const char* gameCommandLineValue = "Program";

// Run's read of the game's command line: ReadString of that value, its key opened (and so created
// when missing) first, with ReadString's errors.
std::string readGameCommandLine(RegistryBackend& registry);

// A command line of nothing but blanks (spaces, tabs, line breaks), which starts nothing: no
// program, and no Wine to look for one.
bool isBlankCommandLine(std::string_view commandLine);

// Run's notices on the standard error, for what the window never shows: nothing starts because the
// game's command line is missing or blank (`where` says where it was read, or is empty), or the
// start could not be handed over (`failure`, empty when it was).
void noticeRun(const std::string& commandLine, const std::string& failure, const std::string& where, std::ostream& out);

} // namespace quorvane
