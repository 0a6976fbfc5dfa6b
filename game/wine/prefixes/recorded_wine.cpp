/*
 * Turns what a launcher wrote down about a prefix into a RecordedWine: the launcher's label, the
 * name of the Wine and, where it can be told, the path of its program. For Lutris and Heroic the
 * recorded values come in as arguments; for Bottles, Steam and PlayOnLinux the functions read the
 * launcher's file themselves. A missing or unusable record gives nullopt rather than a guess, and
 * a result without a program stands for the system's Wine. Names are checked before they are
 * joined to a folder, and programs named from inside a sandbox go through LauncherView to find
 * where they lie on disk.
 */
#include "game/wine/prefixes/recorded_wine.h"

#include "core/files/file_stamp.h"
#include "game/wine/prefixes/launcher_text.h"
#include "game/wine/prefixes/launcher_yaml.h"
#include "game/wine/prefixes/steam_vdf.h"

#include <map>
#include <string_view>
#include <system_error>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// A name that a launcher joins to a folder: one part, neither "." nor "..".
bool isPlainName(std::string_view name)
{
    // The length 2 is needed: without it the view would end at the NUL and only the slash would be
    // looked for. "wine-9.0" passes; "../x" fails on its slash.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\0", 2)) == name.npos;
}

std::optional<fs::path> absolutePath(const std::optional<std::string>& named)
{
    // A relative path would be taken from our own working folder, and a NUL would cut the path
    // short in system calls. An empty string fails the slash test.
    if (!named || !named->starts_with('/') || named->find('\0') != std::string::npos)
        return std::nullopt;
    return fs::path(*named);
}

bool isFolder(const fs::path& path)
{
    // With an error code, a folder that is missing or cannot be reached counts as no folder
    // instead of throwing.
    std::error_code error;
    return fs::is_directory(path, error);
}

// The wine program of a Proton build: in files/, or in dist/ of builds before Proton 9 (the
// launchers look for dist/ first).
fs::path protonWine(const fs::path& build)
{
    // Where neither folder exists the answer still names files/, so the path need not exist.
    return build / (isFolder(build / "dist") ? "dist" : "files") / "bin/wine";
}

// The folders `inside` Steam's folders under the home where Lutris and Bottles look for Proton
// builds.
std::vector<fs::path> steamToolFolders(const fs::path& home, const char* inside)
{
    // The order matters: lutrisWine and bottlesWine both take the first folder that holds a match.
    std::vector<fs::path> folders;
    for (const char* steam :
         {".var/app/com.valvesoftware.Steam/data/Steam", ".local/share/Steam", ".steam/debian-installation",
          ".steam/root", ".steam/steam", ".steam", ".var/app/com.valvesoftware.Steam/.local/share/Steam"})
        folders.push_back(home / steam / inside);
    return folders;
}

} // namespace

std::optional<fs::path> LauncherView::sandboxed(const fs::path& path) const
{
    if (sandbox.empty() || home.empty())
        return std::nullopt;
    // Works on the text of the paths alone, without following links. With the home /home/u,
    // /home/u/Games/w gives Games/w, /opt/w gives ../../opt/w and the home itself gives "."; only
    // the first lies inside the home.
    const fs::path inHome = path.lexically_relative(home);
    if (inHome.empty() || *inHome.begin() == ".." || *inHome.begin() == ".")
        return std::nullopt;
    return sandbox / inHome;
}

fs::path LauncherView::programSeenFrom(const fs::path& program) const
{
    // A program outside the home, or a view without a sandbox, comes back as named, without a look
    // at the disk.
    const std::optional<fs::path> inSandbox = sandboxed(program);
    std::error_code error;
    if (!inSandbox || fs::exists(*inSandbox, error))
        return inSandbox.value_or(program);
    return fs::exists(program, error) ? program : *inSandbox;
}

std::optional<RecordedWine> lutrisWine(const fs::path& home, const LutrisPlace& place,
                                       const std::optional<std::string>& version,
                                       const std::optional<std::string>& customPath)
{
    if (!version || version->empty() || *version == "ge-proton")
        return std::nullopt;
    // The program stays empty until a branch below can tell it; "system" returns with it empty.
    RecordedWine wine{place.launcher, *version, std::nullopt};
    if (*version == "custom") {
        const std::optional<fs::path> program = absolutePath(customPath);
        // "custom" says nothing by itself, so without a usable path there is no record.
        if (!program)
            return std::nullopt;
        wine.program = LauncherView{home, place.sandbox}.programSeenFrom(*program);
        return wine;
    }
    // Lutris's names for the system's Wine builds; a sandbox has none of the host's.
    static const std::map<std::string, std::string, std::less<>> systemBuilds = {
        {"winehq-devel", "/opt/wine-devel/bin/wine"},
        {"winehq-staging", "/opt/wine-staging/bin/wine"},
        {"wine-development", "/usr/lib/wine-development/wine"},
    };
    const std::string_view systemBuild = "System ";
    // "System wine-9.0" loses its first 7 characters and becomes /usr/lib/wine-9.0/bin/wine; the
    // name check keeps the rest from leading out of /usr/lib.
    const bool ofSystem = *version == "system" || systemBuilds.contains(*version)
                          || (version->starts_with("System wine-") && isPlainName(version->substr(systemBuild.size())));
    if (ofSystem && !place.sandbox.empty())
        return std::nullopt;
    if (*version == "system")
        return wine;
    if (const auto build = systemBuilds.find(*version); build != systemBuilds.end())
        wine.program = build->second;
    else if (ofSystem)
        wine.program = fs::path("/usr/lib") / version->substr(systemBuild.size()) / "bin/wine";
    if (wine.program)
        return wine;
    // From here on the version is used as a folder name.
    if (!isPlainName(*version))
        return std::nullopt;
    // A Proton build (it has the script "proton") in Lutris's folder or in Steam's, or else a
    // Wine build of Lutris.
    std::vector<fs::path> builds{place.runners / *version};
    // Lutris's own folder is tried first, then steamapps/common in each Steam folder, and only
    // then compatibilitytools.d in each.
    for (const char* inside : {"steamapps/common", "compatibilitytools.d"})
        for (const fs::path& tools : steamToolFolders(home, inside))
            builds.push_back(tools / *version);
    std::error_code error;
    for (const fs::path& build : builds)
        if (fs::is_regular_file(build / "proton", error)) {
            wine.program = protonWine(build);
            return wine;
        }
    // Not checked on disk: the record is reported even where the build is gone.
    wine.program = place.runners / *version / "bin/wine";
    return wine;
}

std::optional<RecordedWine> bottlesWine(const fs::path& home, const fs::path& bottle, const fs::path& runners,
                                        const std::string& launcher, bool sandboxed)
{
    const auto text = readFileUpTo(bottle / "bottle.yml", launcher_files::kLargestLauncherYaml);
    if (!text)
        return std::nullopt;
    // The answers come in the order of the keys asked for: config[0] is Runner, config[1] is Arch.
    const std::vector<std::optional<std::string>> config = launcher_files::yamlScalarsAt(*text, {{"Runner"}, {"Arch"}});
    const std::optional<std::string>& runner = config[0];
    if (!runner || runner->empty())
        return std::nullopt;
    RecordedWine wine{launcher, *runner, std::nullopt};
    // The system's Wine is known by name only, and from inside a sandbox it would not be the
    // host's, so there it counts as no record.
    if (runner->starts_with("sys-"))
        return sandboxed ? std::nullopt : std::optional(wine);
    if (!isPlainName(*runner))
        return std::nullopt;
    const auto isProton = [](const fs::path& build) {
        const auto manifest = readFileUpTo(build / "toolmanifest.vdf", launcher_files::kLargestSteamVdf);
        return manifest && launcher_files::steamToolIsProton(*manifest);
    };
    fs::path build = runners / *runner;
    // Steam's folders are searched only when Bottles has no such runner, and only a Proton build
    // is accepted there. With no match, build keeps pointing into the runners folder.
    if (!isFolder(build))
        for (const fs::path& tools : steamToolFolders(home, "compatibilitytools.d"))
            if (isProton(tools / *runner)) {
                build = tools / *runner;
                break;
            }
    fs::path program = isProton(build) ? protonWine(build) : build / "bin/wine";
    std::error_code error;
    // A bottle without Arch counts as win64. The += adds to the file name, bin/wine to bin/wine64,
    // where / would start a new part.
    if (config[1].value_or("win64") == "win64" && fs::exists(program.string() + "64", error))
        program += "64";
    wine.program = program;
    return wine;
}

std::optional<RecordedWine> steamWine(const LauncherView& view, const fs::path& compatData, const std::string& launcher)
{
    const auto text = readFileUpTo(compatData / "config_info", launcher_files::kLargestLauncherText);
    const std::optional<launcher_files::ProtonBuild> build =
        text ? launcher_files::protonOfConfigInfo(*text) : std::nullopt;
    if (!build)
        return std::nullopt;
    // The folder's own name serves as the name of the Wine.
    return RecordedWine{launcher, build->folder.filename().string(), view.programSeenFrom(build->wine)};
}

std::optional<RecordedWine> heroicWine(const LauncherView& view, const std::vector<std::optional<std::string>>& entry,
                                       const std::string& launcher)
{
    // The entry must have its three places, bin, name and type in that order, though each may be
    // empty.
    const std::optional<fs::path> bin = absolutePath(entry[0]);
    const std::string type = entry[2].value_or("");
    if (!bin || (type != "wine" && type != "proton"))
        return std::nullopt;
    // For Proton, bin is a script at the top of the build: /x/GE/proton leads to
    // /x/GE/files/bin/wine, or to dist/ where that exists.
    const fs::path program = type == "proton" ? protonWine(bin->parent_path()) : *bin;
    return RecordedWine{launcher, entry[1].value_or(bin->string()), view.programSeenFrom(program)};
}

std::optional<RecordedWine> playOnLinuxWine(const fs::path& prefix, const fs::path& builds)
{
    const fs::path file = prefix / "playonlinux.cfg";
    std::string text;
    std::error_code error;
    // Only a file that is surely absent leaves the text empty and so means the system's Wine. If
    // the check itself fails, the read is still tried, and a failed read gives no record.
    if (fs::exists(file, error) || error) {
        const auto read = readFileUpTo(file, launcher_files::kLargestLauncherText);
        if (!read)
            return std::nullopt;
        text = *read;
    }
    const auto versions = launcher_files::playOnLinuxValues(text, "VERSION");
    const auto arches = launcher_files::playOnLinuxValues(text, "ARCH");
    // Two VERSION lines contradict each other or at least leave the choice open, so neither is
    // taken.
    if (!versions || !arches || versions->size() > 1)
        return std::nullopt;
    if (versions->empty() || versions->front().empty())
        return RecordedWine{"PlayOnLinux", "system", std::nullopt};
    const std::string& version = versions->front();
    // Without an ARCH PlayOnLinux takes the machine's, which this file does not say.
    if (!isPlainName(version) || arches->size() != 1 || (arches->front() != "x86" && arches->front() != "amd64"))
        return std::nullopt;
    // VERSION 4.0 with ARCH x86 gives <builds>/linux-x86/4.0/bin/wine.
    return RecordedWine{"PlayOnLinux", version, builds / ("linux-" + arches->front()) / version / "bin/wine"};
}

} // namespace quorvane
