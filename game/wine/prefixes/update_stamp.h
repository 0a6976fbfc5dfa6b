#pragma once

// Whether a Wine start would first update the prefix: Wine rewrites a prefix's system files
// (wineboot) when the number in its .update-timestamp differs from the modification time of the
// starting Wine's wine.inf.

#include <filesystem>
#include <string>

namespace quorvane {

struct UpdateStamp {
    enum class State {
        Matches,  // the prefix was last updated by this Wine's files
        Differs,  // Wine would update it first (also when the prefix has no stamp)
        NotSetUp, // no stamp and no drive_c: Wine would build a whole Windows there
        Disabled, // the stamp says "disable": Wine never updates it
        Unknown,  // no wine.inf found beside the Wine program, or the prefix's stamp is unreadable
    };
    State state = State::Unknown;
    std::filesystem::path wineInf; // the file compared with, when found
};

// The stamp of `prefix` against the wine.inf of `wineProgram`, found where Wine looks for it:
// <bin>/../share/wine/wine.inf (Debian's loaders in /usr/lib/wine: /usr/share/wine/wine.inf),
// also from the program's real location when it is a link.
UpdateStamp updateStamp(const std::filesystem::path& prefix, const std::filesystem::path& wineProgram);

// "matches", "differs", "not set up", "disabled" or "unknown", for --list-prefixes.
const char* stampWord(UpdateStamp::State state);

// A line for --verbose and --help.
std::string stampReport(const UpdateStamp& stamp, const std::filesystem::path& wineProgram);

} // namespace quorvane
