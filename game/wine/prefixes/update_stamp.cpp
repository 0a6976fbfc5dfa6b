/*
 * Tells whether a given Wine would update a prefix before running in it, by comparing the number
 * in the prefix's .update-timestamp with the modification time of that Wine's wine.inf.
 * updateStamp finds both and settles on a state; stampWord and stampReport put that state into
 * words. The files are only read, and whatever cannot be compared is reported as unknown.
 */
#include "game/wine/prefixes/update_stamp.h"

#include "core/files/file_stamp.h"

#include <cstdlib>
#include <optional>
#include <system_error>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// A build keeps its programs in <build>/bin and its data in <build>/share/wine; Debian keeps its
// loaders in /usr/lib/wine and the data in /usr/share/wine.
std::optional<fs::path> wineInfBeside(const fs::path& program)
{
    std::error_code error;
    // The path as given goes first, then the one with its links resolved: a /usr/bin/wine that
    // links to /opt/wine-devel/bin/wine can thus lead to /opt/wine-devel/share/wine. If resolving
    // fails, the second path is empty and is skipped.
    const fs::path candidates[] = {program, fs::canonical(program, error)};
    for (const fs::path& candidate : candidates) {
        if (candidate.empty())
            continue;
        const fs::path folder = candidate.parent_path();
        fs::path inf = folder.parent_path() / "share" / "wine" / "wine.inf";
        if (fs::is_regular_file(inf, error))
            return inf;
        // For /usr/lib/wine/wine the first try was /usr/lib/share/wine/wine.inf; one folder
        // further up gives /usr/share/wine/wine.inf.
        if (folder.filename() == "wine" && folder.parent_path().filename() == "lib") {
            inf = folder.parent_path().parent_path() / "share" / "wine" / "wine.inf";
            if (fs::is_regular_file(inf, error))
                return inf;
        }
    }
    return std::nullopt;
}

} // namespace

UpdateStamp updateStamp(const fs::path& prefix, const fs::path& wineProgram)
{
    UpdateStamp stamp;
    // Stored before any return, since stampReport uses it to tell why nothing could be compared.
    const std::optional<fs::path> inf = wineInfBeside(wineProgram);
    if (inf)
        stamp.wineInf = *inf;
    // Wine reads the file's first bytes as a number, or the word that turns updates off.
    const fs::path file = prefix / ".update-timestamp";
    const std::optional<std::string> text = readFileUpTo(file, 4096);
    std::error_code error;
    // A file that is there but cannot be read is not a missing one. The link itself is looked at,
    // so a dangling link counts as present.
    const bool noStamp = !text && fs::symlink_status(file, error).type() == fs::file_type::not_found;
    // Both must be missing. With a drive_c but no stamp, the prefix goes on to the comparison and
    // ends as Differs.
    if (noStamp && fs::symlink_status(prefix / "drive_c", error).type() == fs::file_type::not_found) {
        stamp.state = UpdateStamp::State::NotSetUp;
        return stamp;
    }
    // Comes before the check for wine.inf, as updates that are off need no comparison.
    if (text && text->starts_with("disable")) {
        stamp.state = UpdateStamp::State::Disabled;
        return stamp;
    }
    // A stamp that cannot be read, or nothing to compare it with, cannot tell.
    if (!inf || (!text && !noStamp))
        return stamp;
    const auto modified = fs::last_write_time(*inf, error);
    if (error)
        return stamp;
    // The file clock may count from another epoch, so the time is first turned into system time;
    // the cast drops the fraction of a second.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(modified).time_since_epoch());
    // Reading stops at the first character that is no digit, so a line end after the number does
    // no harm. The 0 for a missing stamp never matches, because the test below also asks for text.
    const unsigned long recorded = text ? std::strtoul(text->c_str(), nullptr, 10) : 0;
    stamp.state = text && recorded == static_cast<unsigned long>(seconds.count()) ? UpdateStamp::State::Matches
                                                                                  : UpdateStamp::State::Differs;
    return stamp;
}

const char* stampWord(UpdateStamp::State state)
{
    switch (state) {
    case UpdateStamp::State::Matches:
        return "matches";
    case UpdateStamp::State::Differs:
        return "differs";
    case UpdateStamp::State::NotSetUp:
        return "not set up";
    case UpdateStamp::State::Disabled:
        return "disabled";
    case UpdateStamp::State::Unknown:
        // Shares the return below the switch with values outside the named states.
        break;
    }
    return "unknown";
}

std::string stampReport(const UpdateStamp& stamp, const fs::path& wineProgram)
{
    switch (stamp.state) {
    case UpdateStamp::State::Matches:
        return "Prefix update stamp: matches " + stamp.wineInf.string() + " (Wine will not update the prefix)\n";
    case UpdateStamp::State::Differs:
        return "Prefix update stamp: differs from " + stamp.wineInf.string()
               + " (this Wine would first update the prefix)\n";
    case UpdateStamp::State::NotSetUp:
        return "Prefix update stamp: none, and no drive_c (Wine would first set up a whole Windows there)\n";
    case UpdateStamp::State::Disabled:
        return "Prefix update stamp: disable (Wine never updates the prefix)\n";
    case UpdateStamp::State::Unknown:
        break;
    }
    // A path here means wine.inf was found, so its absence is not the cause.
    if (!stamp.wineInf.empty())
        return "Prefix update stamp: cannot be compared, the prefix's .update-timestamp cannot be read\n";
    return "Prefix update stamp: cannot be compared, no wine.inf found beside " + wineProgram.string() + "\n";
}

} // namespace quorvane
