#include "game/wine/prefix_discovery.h"

#include "core/files/file_stamp.h"
#include "game/launcher.h"
#include "game/wine/launcher_json.h"
#include "game/wine/launcher_text.h"
#include "game/wine/launcher_yaml.h"
#include "game/wine/regfile/wine_registry_scan.h"
#include "game/wine/steam_vdf.h"
#include "game/wine/wine_prefix.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string_view>
#include <system_error>

namespace quorvane {

namespace fs = std::filesystem;

std::optional<std::string> readFileUpTo(const fs::path& path, std::uintmax_t largest)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > largest)
        return std::nullopt;
    FileSnapshot file;
    if (readFile(path, file) != ReadStatus::Read)
        return std::nullopt;
    return std::move(file.content);
}

PrefixContents inspectPrefix(const fs::path& prefix)
{
    PrefixContents contents;
    if (!isWinePrefix(prefix))
        return contents;
    contents.isPrefix = true;
    // A file far beyond any prefix's is not read (a sparse one could be larger than memory).
    const std::optional<std::string> system = readFileUpTo(prefix / "system.reg", kLargestSystemReg);
    if (!system)
        return contents;
    const std::optional<std::string> arch = winereg::registryArch(*system);
    if (!arch)
        return contents;
    const WineArch kind = *arch == "win64" ? WineArch::Win64 : WineArch::Win32;
    contents.arch = archName(kind);
    const std::string installKey = keyOf32BitView(RootKey::LocalMachine, gameInstallKey, kind);
    contents.holdsGame = winereg::findValue(*system, winereg::foldedPath(installKey), gameCommandLineValue).has_value();
    return contents;
}

std::string bitsOf(const FoundPrefix& prefix)
{
    return prefix.arch == "win64" ? "64-bit" : prefix.arch == "win32" ? "32-bit" : "unknown";
}

std::string keptByText(const FoundPrefix& prefix)
{
    std::string text;
    for (const std::string& name : prefix.keptBy)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

LauncherHome LauncherHome::ofEnvironment()
{
    const auto variable = [](const char* name) -> std::optional<fs::path> {
        const char* value = std::getenv(name);
        if (!value || !*value)
            return std::nullopt;
        return fs::path(value);
    };
    const auto absolute = [](std::optional<fs::path> path) {
        // The XDG base directory rules ignore a relative value.
        return path && path->is_absolute() ? path : std::nullopt;
    };
    LauncherHome where;
    where.home = variable("HOME").value_or(fs::path());
    where.winePrefixVariable = variable("WINEPREFIX");
    where.configHome = absolute(variable("XDG_CONFIG_HOME"));
    where.dataHome = absolute(variable("XDG_DATA_HOME"));
    return where;
}

namespace {

// The entries of a folder, sorted, that are folders (or, with `extension`, files ending so).
std::vector<fs::path> entriesOf(const fs::path& folder, std::string_view extension = {})
{
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        const bool wanted = extension.empty()
                                ? it->is_directory(typeError)
                                : it->is_regular_file(typeError) && it->path().string().ends_with(extension);
        if (wanted)
            entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

class PrefixCollector {
public:
    explicit PrefixCollector(const LauncherHome& where)
        : where_(where)
    {
    }

    // A folder a launcher names: kept when it is a Wine prefix, or holds one as "pfx" (Proton's
    // layout), with the Wine the launcher runs it with, if it records one. A launcher in a
    // Flatpak sandbox (app folder `sandbox`) may name a path under the home that the sandbox
    // keeps inside its own folder.
    void add(const std::string& named, const std::string& launcher, const fs::path& sandbox = {},
             const std::optional<RecordedWine>& wine = std::nullopt)
    {
        if (named.empty() || named.find('\0') != std::string::npos)
            return;
        fs::path folder = named == "~"              ? where_.home
                          : named.starts_with("~/") ? where_.home / named.substr(2)
                                                    : fs::path(named);
        if (!folder.is_absolute())
            return;
        folder = folder.lexically_normal();
        if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path())
            folder = folder.parent_path();
        if (const std::optional<fs::path> inSandbox = sandboxed(folder, sandbox);
            inSandbox && addFolder(*inSandbox, launcher, wine))
            return;
        addFolder(folder, launcher, wine);
    }

    // Where a Flatpak sandbox with the app folder `sandbox` keeps a path of the home: a sandbox
    // that persists the home keeps it in its own folder, and sees that rather than the real one.
    std::optional<fs::path> sandboxed(const fs::path& path, const fs::path& sandbox) const
    {
        if (sandbox.empty() || where_.home.empty())
            return std::nullopt;
        const fs::path inHome = path.lexically_relative(where_.home);
        if (inHome.empty() || *inHome.begin() == ".." || *inHome.begin() == ".")
            return std::nullopt;
        return sandbox / inHome;
    }

    // A program a sandboxed launcher names, where it is on disk: in the sandbox's home, else as
    // named; where it is nowhere, where the launcher itself would look first.
    fs::path programSeenFrom(const fs::path& program, const fs::path& sandbox) const
    {
        const std::optional<fs::path> inSandbox = sandboxed(program, sandbox);
        std::error_code error;
        if (!inSandbox || fs::exists(*inSandbox, error))
            return inSandbox.value_or(program);
        return fs::exists(program, error) ? program : *inSandbox;
    }

    const fs::path& home() const { return where_.home; }

    std::vector<FoundPrefix> take() { return std::move(found_); }

private:
    bool addFolder(fs::path folder, const std::string& launcher, const std::optional<RecordedWine>& wine)
    {
        if (!isWinePrefix(folder)) {
            if (!isWinePrefix(folder / "pfx"))
                return false;
            folder /= "pfx";
        }
        std::error_code error;
        fs::path real = fs::canonical(folder, error);
        if (error)
            real = folder;
        if (const auto known = index_.find(real); known != index_.end()) {
            FoundPrefix& prefix = found_[known->second];
            if (std::find(prefix.keptBy.begin(), prefix.keptBy.end(), launcher) == prefix.keptBy.end())
                prefix.keptBy.push_back(launcher);
            if (!prefix.wine)
                prefix.wine = wine;
            return true;
        }
        const PrefixContents contents = inspectPrefix(folder);
        index_.emplace(real, found_.size());
        found_.push_back({folder, {launcher}, contents.arch, contents.holdsGame, wine});
        return true;
    }

    const LauncherHome& where_;
    std::vector<FoundPrefix> found_;
    std::map<fs::path, std::size_t> index_;
};

// The folders, each once (by real path), that exist.
std::vector<fs::path> existingFolders(std::initializer_list<std::optional<fs::path>> candidates)
{
    std::vector<fs::path> folders;
    std::vector<fs::path> seen;
    for (const std::optional<fs::path>& candidate : candidates) {
        std::error_code error;
        if (!candidate || !fs::is_directory(*candidate, error))
            continue;
        const fs::path real = fs::canonical(*candidate, error);
        if (error || std::find(seen.begin(), seen.end(), real) != seen.end())
            continue;
        seen.push_back(real);
        folders.push_back(*candidate);
    }
    return folders;
}

std::optional<fs::path> below(const std::optional<fs::path>& folder, const char* rest)
{
    return folder ? std::optional(*folder / rest) : std::nullopt;
}

// A name that a launcher joins to a folder: one part, neither "." nor "..".
bool isPlainName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\0", 2)) == name.npos;
}

std::optional<fs::path> absolutePath(const std::optional<std::string>& named)
{
    if (!named || !named->starts_with('/') || named->find('\0') != std::string::npos)
        return std::nullopt;
    return fs::path(*named);
}

bool isFolder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

// The wine program of a Proton build: in files/, or in dist/ of builds before Proton 9 (the
// launchers look for dist/ first).
fs::path protonWine(const fs::path& build)
{
    return build / (isFolder(build / "dist") ? "dist" : "files") / "bin/wine";
}

// The folders `inside` Steam's folders under the home where Lutris and Bottles look for Proton
// builds.
std::vector<fs::path> steamToolFolders(const fs::path& home, const char* inside)
{
    std::vector<fs::path> folders;
    for (const char* steam :
         {".var/app/com.valvesoftware.Steam/data/Steam", ".local/share/Steam", ".steam/debian-installation",
          ".steam/root", ".steam/steam", ".steam", ".var/app/com.valvesoftware.Steam/.local/share/Steam"})
        folders.push_back(home / steam / inside);
    return folders;
}

struct LutrisPlace {
    std::string launcher;
    fs::path runners; // <data folder>/runners/wine
    fs::path sandbox; // of the Flatpak build: its "system" Wine is not the host's
};

// The Wine a Lutris game runs with: its `wine: version:`, else the Wine runner's own; "ge-proton"
// counts as none (Lutris then lets umu pick a GE-Proton build, which nothing here records).
std::optional<RecordedWine> lutrisWine(const PrefixCollector& found, const LutrisPlace& place,
                                       const std::optional<std::string>& version,
                                       const std::optional<std::string>& customPath)
{
    if (!version || version->empty() || *version == "ge-proton")
        return std::nullopt;
    RecordedWine wine{place.launcher, *version, std::nullopt};
    if (*version == "custom") {
        const std::optional<fs::path> program = absolutePath(customPath);
        if (!program)
            return std::nullopt;
        wine.program = found.programSeenFrom(*program, place.sandbox);
        return wine;
    }
    // Lutris's names for the system's Wine builds; a sandbox has none of the host's.
    static const std::map<std::string, std::string, std::less<>> systemBuilds = {
        {"winehq-devel", "/opt/wine-devel/bin/wine"},
        {"winehq-staging", "/opt/wine-staging/bin/wine"},
        {"wine-development", "/usr/lib/wine-development/wine"},
    };
    const std::string_view systemBuild = "System ";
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
    if (!isPlainName(*version))
        return std::nullopt;
    // A Proton build (it has the script "proton") in Lutris's folder or in Steam's, or else a
    // Wine build of Lutris.
    std::vector<fs::path> builds{place.runners / *version};
    for (const char* inside : {"steamapps/common", "compatibilitytools.d"})
        for (const fs::path& tools : steamToolFolders(found.home(), inside))
            builds.push_back(tools / *version);
    std::error_code error;
    for (const fs::path& build : builds)
        if (fs::is_regular_file(build / "proton", error)) {
            wine.program = protonWine(build);
            return wine;
        }
    wine.program = place.runners / *version / "bin/wine";
    return wine;
}

void addLutris(PrefixCollector& found, const std::vector<fs::path>& gameFolders, const LutrisPlace& place)
{
    for (const fs::path& folder : gameFolders) {
        // The Wine runner's own settings, beside the games'.
        std::vector<std::optional<std::string>> runner(2);
        if (const auto text =
                readFileUpTo(folder.parent_path() / "runners/wine.yml", launcher_files::kLargestLauncherYaml))
            runner = launcher_files::yamlScalarsAt(*text, {{"wine", "version"}, {"wine", "custom_wine_path"}});
        for (const fs::path& file : entriesOf(folder, ".yml")) {
            const auto text = readFileUpTo(file, launcher_files::kLargestLauncherYaml);
            if (!text)
                continue;
            const std::vector<std::optional<std::string>> game = launcher_files::yamlScalarsAt(
                *text, {{"game", "prefix"}, {"wine", "version"}, {"wine", "custom_wine_path"}});
            if (!game[0])
                continue;
            const bool ownVersion = game[1] && !game[1]->empty() && *game[1] != "ge-proton";
            found.add(*game[0], place.launcher, place.sandbox,
                      lutrisWine(found, place, ownVersion ? game[1] : runner[0], game[2] ? game[2] : runner[1]));
        }
    }
}

// The Wine of a bottle: its runner in Bottles' runners folder (or a Proton build of Steam's
// compatibility tools), "sys-…" the system's Wine; a win64 bottle runs the runner's wine64 where
// it has one.
std::optional<RecordedWine> bottlesWine(const PrefixCollector& found, const fs::path& bottle, const fs::path& runners,
                                        const std::string& launcher, bool sandboxed)
{
    const auto text = readFileUpTo(bottle / "bottle.yml", launcher_files::kLargestLauncherYaml);
    if (!text)
        return std::nullopt;
    const std::vector<std::optional<std::string>> config = launcher_files::yamlScalarsAt(*text, {{"Runner"}, {"Arch"}});
    const std::optional<std::string>& runner = config[0];
    if (!runner || runner->empty())
        return std::nullopt;
    RecordedWine wine{launcher, *runner, std::nullopt};
    if (runner->starts_with("sys-"))
        return sandboxed ? std::nullopt : std::optional(wine);
    if (!isPlainName(*runner))
        return std::nullopt;
    const auto isProton = [](const fs::path& build) {
        const auto manifest = readFileUpTo(build / "toolmanifest.vdf", launcher_files::kLargestSteamVdf);
        return manifest && launcher_files::steamToolIsProton(*manifest);
    };
    fs::path build = runners / *runner;
    if (!isFolder(build))
        for (const fs::path& tools : steamToolFolders(found.home(), "compatibilitytools.d"))
            if (isProton(tools / *runner)) {
                build = tools / *runner;
                break;
            }
    fs::path program = isProton(build) ? protonWine(build) : build / "bin/wine";
    std::error_code error;
    if (config[1].value_or("win64") == "win64" && fs::exists(program.string() + "64", error))
        program += "64";
    wine.program = program;
    return wine;
}

void addBottles(PrefixCollector& found, const std::vector<fs::path>& bottleFolders, const std::string& launcher,
                bool sandboxed)
{
    for (const fs::path& folder : bottleFolders)
        for (const fs::path& bottle : entriesOf(folder))
            found.add(bottle.string(), launcher, {},
                      bottlesWine(found, bottle, folder.parent_path() / "runners", launcher, sandboxed));
}

// The Proton build that last set up a Steam game's prefix.
std::optional<RecordedWine> steamWine(const PrefixCollector& found, const fs::path& compatData,
                                      const std::string& launcher, const fs::path& sandbox)
{
    const auto text = readFileUpTo(compatData / "config_info", launcher_files::kLargestLauncherText);
    const std::optional<launcher_files::ProtonBuild> build =
        text ? launcher_files::protonOfConfigInfo(*text) : std::nullopt;
    if (!build)
        return std::nullopt;
    return RecordedWine{launcher, build->folder.filename().string(), found.programSeenFrom(build->wine, sandbox)};
}

void addSteam(PrefixCollector& found, const std::vector<fs::path>& steamFolders, const std::string& launcher,
              const fs::path& sandbox = {})
{
    std::vector<std::string> libraries;
    for (const fs::path& steam : steamFolders) {
        libraries.push_back(steam.string());
        for (const char* list : {"steamapps/libraryfolders.vdf", "config/libraryfolders.vdf"})
            if (const auto text = readFileUpTo(steam / list, launcher_files::kLargestSteamVdf))
                for (std::string& library : launcher_files::steamLibraryFolders(*text))
                    libraries.push_back(std::move(library));
    }
    std::vector<fs::path> seen;
    for (const std::string& library : libraries) {
        fs::path folder = library;
        std::error_code error;
        if (const std::optional<fs::path> inSandbox = found.sandboxed(folder, sandbox);
            inSandbox && fs::is_directory(*inSandbox, error))
            folder = *inSandbox;
        const fs::path real = fs::canonical(folder, error);
        if (error || std::find(seen.begin(), seen.end(), real) != seen.end())
            continue;
        seen.push_back(real);
        for (const char* apps : {"steamapps", "SteamApps"})
            for (const fs::path& game : entriesOf(folder / apps / "compatdata"))
                found.add((game / "pfx").string(), launcher, {}, steamWine(found, game, launcher, sandbox));
    }
}

// Heroic's entry for a Wine: {"bin", "name", "type"}; a Proton entry's "bin" is the build's
// script "proton". The Mac's "crossover" and "toolkit" run no Wine of ours.
std::optional<RecordedWine> heroicWine(const PrefixCollector& found,
                                       const std::vector<std::optional<std::string>>& entry,
                                       const std::string& launcher, const fs::path& sandbox)
{
    const std::optional<fs::path> bin = absolutePath(entry[0]);
    const std::string type = entry[2].value_or("");
    if (!bin || (type != "wine" && type != "proton"))
        return std::nullopt;
    const fs::path program = type == "proton" ? protonWine(bin->parent_path()) : *bin;
    return RecordedWine{launcher, entry[1].value_or(bin->string()), found.programSeenFrom(program, sandbox)};
}

void addHeroic(PrefixCollector& found, const std::vector<fs::path>& configFolders, const std::string& launcher,
               const fs::path& sandbox = {})
{
    const auto wineAt = [](const std::vector<std::string>& path) {
        std::vector<std::vector<std::string>> members;
        for (const char* name : {"bin", "name", "type"}) {
            members.push_back(path);
            members.back().push_back(name);
        }
        return members;
    };
    for (const fs::path& config : configFolders) {
        // Games without a Wine of their own run with the default one.
        const auto settings = readFileUpTo(config / "config.json", launcher_files::kLargestLauncherJson);
        std::vector<std::vector<std::string>> defaults = wineAt({"defaultSettings", "wineVersion"});
        defaults.push_back({"defaultSettings", "winePrefix"});
        const std::vector<std::optional<std::string>> byDefault =
            settings ? launcher_files::jsonStringsAt(*settings, defaults) : std::vector<std::optional<std::string>>(4);
        const std::optional<RecordedWine> defaultWine = heroicWine(found, byDefault, launcher, sandbox);

        for (const fs::path& file : entriesOf(config / "GamesConfig", ".json")) {
            const auto text = readFileUpTo(file, launcher_files::kLargestLauncherJson);
            if (!text)
                continue;
            // A game's settings are the members of its app name, the file's name.
            const std::string app = file.stem().string();
            std::vector<std::vector<std::string>> paths = wineAt({app, "wineVersion"});
            paths.push_back({app, "winePrefix"});
            const std::vector<std::optional<std::string>> game = launcher_files::jsonStringsAt(*text, paths);
            if (game[3]) {
                const bool ownWine = game[0] || game[1] || game[2];
                found.add(*game[3], launcher, sandbox,
                          ownWine ? heroicWine(found, game, launcher, sandbox) : defaultWine);
            }
            for (const std::string& prefix : launcher_files::jsonStringsNamed(*text, "winePrefix"))
                found.add(prefix, launcher, sandbox);
        }
        if (settings) {
            if (byDefault[3])
                found.add(*byDefault[3], launcher, sandbox, defaultWine);
            for (const std::string& prefix : launcher_files::jsonStringsNamed(*settings, "winePrefix"))
                found.add(prefix, launcher, sandbox);
            // The folder in which Heroic makes a prefix for each game.
            for (const std::string& folder : launcher_files::jsonStringsNamed(*settings, "defaultWinePrefix")) {
                found.add(folder, launcher, sandbox);
                if (fs::path(folder).is_absolute())
                    for (const fs::path& prefix : entriesOf(folder))
                        found.add(prefix.string(), launcher, sandbox);
            }
        }
    }
}

// The Wine of a PlayOnLinux prefix: its playonlinux.cfg's VERSION, a build of PlayOnLinux's for
// the prefix's ARCH, or none at all for the system's Wine.
std::optional<RecordedWine> playOnLinuxWine(const fs::path& prefix, const fs::path& builds)
{
    const fs::path file = prefix / "playonlinux.cfg";
    std::string text;
    std::error_code error;
    if (fs::exists(file, error) || error) {
        const auto read = readFileUpTo(file, launcher_files::kLargestLauncherText);
        if (!read)
            return std::nullopt;
        text = *read;
    }
    const auto versions = launcher_files::playOnLinuxValues(text, "VERSION");
    const auto arches = launcher_files::playOnLinuxValues(text, "ARCH");
    if (!versions || !arches || versions->size() > 1)
        return std::nullopt;
    if (versions->empty() || versions->front().empty())
        return RecordedWine{"PlayOnLinux", "system", std::nullopt};
    const std::string& version = versions->front();
    // Without an ARCH PlayOnLinux takes the machine's, which this file does not say.
    if (!isPlainName(version) || arches->size() != 1 || (arches->front() != "x86" && arches->front() != "amd64"))
        return std::nullopt;
    return RecordedWine{"PlayOnLinux", version, builds / ("linux-" + arches->front()) / version / "bin/wine"};
}

} // namespace

std::vector<FoundPrefix> discoverPrefixes(const LauncherHome& where)
{
    PrefixCollector found(where);
    const fs::path& home = where.home;
    if (where.winePrefixVariable)
        found.add(fs::absolute(*where.winePrefixVariable).string(), "$WINEPREFIX");
    if (home.empty())
        return found.take();
    found.add((home / ".wine").string(), "Wine");

    const fs::path flatpaks = home / ".var/app";
    const fs::path lutrisFlatpak = flatpaks / "net.lutris.Lutris";
    const fs::path lutrisData = where.dataHome ? *where.dataHome / "lutris" : home / ".local/share/lutris";
    addLutris(found,
              existingFolders({below(where.configHome, "lutris/games"), home / ".config/lutris/games",
                               below(where.dataHome, "lutris/games"), home / ".local/share/lutris/games"}),
              {"Lutris", lutrisData / "runners/wine", {}});
    addLutris(found, existingFolders({lutrisFlatpak / "config/lutris/games", lutrisFlatpak / "data/lutris/games"}),
              {"Lutris (Flatpak)", lutrisFlatpak / "data/lutris/runners/wine", lutrisFlatpak});

    addBottles(found,
               existingFolders({below(where.dataHome, "bottles/bottles"), home / ".local/share/bottles/bottles"}),
               "Bottles", false);
    addBottles(found, existingFolders({flatpaks / "com.usebottles.bottles/data/bottles/bottles"}), "Bottles (Flatpak)",
               true);

    const fs::path steamFlatpak = flatpaks / "com.valvesoftware.Steam";
    addSteam(found,
             existingFolders({below(where.dataHome, "Steam"), home / ".local/share/Steam", home / ".steam/steam",
                              home / ".steam/root", home / ".steam/debian-installation"}),
             "Steam");
    addSteam(found,
             existingFolders(
                 {steamFlatpak / ".local/share/Steam", steamFlatpak / ".steam/steam", steamFlatpak / "data/Steam"}),
             "Steam (Flatpak)", steamFlatpak);

    const fs::path heroicFlatpak = flatpaks / "com.heroicgameslauncher.hgl";
    addHeroic(found, existingFolders({below(where.configHome, "heroic"), home / ".config/heroic"}), "Heroic");
    addHeroic(found, existingFolders({heroicFlatpak / "config/heroic"}), "Heroic (Flatpak)", heroicFlatpak);
    // Heroic's default place, for native and Flatpak builds alike: a prefix per game, directly
    // or in the folder "default".
    for (const fs::path& prefix : entriesOf(home / "Games/Heroic/Prefixes")) {
        found.add(prefix.string(), "Heroic");
        for (const fs::path& inner : entriesOf(prefix))
            found.add(inner.string(), "Heroic");
    }

    for (const fs::path& prefix : entriesOf(home / ".PlayOnLinux/wineprefix"))
        found.add(prefix.string(), "PlayOnLinux", {}, playOnLinuxWine(prefix, home / ".PlayOnLinux/wine"));
    return found.take();
}

std::optional<RecordedWine> recordedWineOf(const fs::path& prefix, const LauncherHome& where)
{
    std::error_code error;
    const fs::path real = fs::canonical(prefix, error);
    if (error)
        return std::nullopt;
    for (FoundPrefix& found : discoverPrefixes(where))
        if (fs::canonical(found.path, error) == real && !error)
            return std::move(found.wine);
    return std::nullopt;
}

} // namespace quorvane
