/*
 * Finds Wine prefixes by walking the folders and settings files of the launchers, or finds the
 * Wine that a launcher records for one given prefix. Both searches take the same path:
 * walkLaunchers and its helpers hand each folder name to PrefixCollector::add. Without a target
 * the collector gathers prefixes, merged by real path, with what system.reg tells of them; with
 * one it compares folders until it has a Wine. A shared budget limits folders, entries and bytes,
 * so the walkers ask finished() between files. inspectPrefix reads a single prefix without a
 * budget.
 */
#include "game/wine/prefixes/prefix_discovery.h"

#include "core/files/file_stamp.h"
#include "game/game_start.h"
#include "game/wine/prefixes/launcher_json.h"
#include "game/wine/prefixes/launcher_yaml.h"
#include "game/wine/prefixes/recorded_wine.h"
#include "game/wine/registry/regfile/wine_registry_scan.h"
#include "game/wine/prefixes/steam_vdf.h"
#include "game/wine/prefixes/wine_prefix.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// Without a system.reg, or when it names no architecture, the folder still counts as a prefix,
// with arch and holdsGame left at their defaults. The architecture has to be known first, since
// the key under which the game's install entry lies in the 32-bit view depends on it.
PrefixContents contentsOf(std::optional<std::string_view> system)
{
    PrefixContents contents;
    contents.isPrefix = true;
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

} // namespace

PrefixContents inspectPrefix(const fs::path& prefix)
{
    if (!isWinePrefix(prefix))
        return {};
    // A file far beyond any prefix's is not read (a sparse one could be larger than memory).
    return contentsOf(readFileUpTo(prefix / "system.reg", kLargestSystemReg));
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

// An unset variable and an empty one count alike as not given. Only the two XDG folders must be
// absolute: HOME and WINEPREFIX are taken as they stand, and walkLaunchers makes the latter
// absolute.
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

using WineLookup = std::function<std::optional<RecordedWine>()>;

// The folder itself when it is a Wine prefix, else its "pfx" when that is one (Proton's layout).
std::optional<fs::path> prefixFolderOf(const fs::path& folder)
{
    if (isWinePrefix(folder))
        return folder;
    if (isWinePrefix(folder / "pfx"))
        return folder / "pfx";
    return std::nullopt;
}

fs::path realPathOf(const fs::path& folder)
{
    std::error_code error;
    fs::path real = fs::canonical(folder, error);
    return error ? folder : real;
}

// The prefixes the launchers name, gathered within a budget. With a target it looks for that one
// prefix only: no other is looked into, and it is finished once a launcher records its Wine.
class PrefixCollector {
public:
    PrefixCollector(const LauncherHome& where, const DiscoveryBounds& bounds, std::optional<fs::path> target = {})
        : where_(where)
        , budget_(bounds)
        , target_(std::move(target))
    {
        // Taken once, since addIfTarget compares it with the stamp of each candidate. The target
        // must be a real path already, or the last comparison there would not match.
        if (target_)
            targetStamp_ = stampOf(*target_);
    }

    // With a target the search ends at the first launcher that records a Wine; one that names the
    // prefix but records none lets it go on.
    bool finished() const { return budget_.spent() || (target_ && targetWine_); }
    bool cut() const { return budget_.cut(); }

    // A folder a launcher names: kept when it is a Wine prefix, or holds one as "pfx", with the
    // Wine the launcher runs it with, if it records one (looked up only when it counts). A
    // launcher in a Flatpak sandbox (app folder `sandbox`) may name a path under the home that
    // the sandbox keeps inside its own folder.
    void add(const std::string& named, const std::string& launcher, const fs::path& sandbox = {},
             const WineLookup& wineOf = {})
    {
        // Refusing NUL here also keeps the key below unambiguous: it joins launcher, sandbox and
        // name with NUL, so two different triples cannot give the same key.
        if (finished() || named.empty() || named.find('\0') != std::string::npos)
            return;
        // The same name again from the same launcher, with no Wine to tell, changes nothing.
        const bool seen = !named_.insert(launcher + '\0' + sandbox.native() + '\0' + named).second;
        // A repeat that brings a Wine goes on, as the earlier naming may have had none. Other
        // repeats return before takeFolder and cost nothing of the budget.
        if ((seen && !wineOf) || !budget_.takeFolder())
            return;
        // With the home /home/u, "~/Games/x" becomes /home/u/Games/x. "~other/x" is not expanded;
        // being relative, it is dropped below.
        fs::path folder = named == "~"              ? where_.home
                          : named.starts_with("~/") ? where_.home / named.substr(2)
                                                    : fs::path(named);
        if (!folder.is_absolute())
            return;
        folder = folder.lexically_normal();
        // lexically_normal keeps a trailing slash: "/a/b/" has an empty file name, and its parent
        // path is "/a/b". The root has no name either and must stay as it is.
        if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path())
            folder = folder.parent_path();
        std::optional<fs::path> prefix;
        if (const std::optional<fs::path> inSandbox = LauncherView{where_.home, sandbox}.sandboxed(folder))
            prefix = prefixFolderOf(*inSandbox);
        if (!prefix)
            prefix = prefixFolderOf(folder);
        if (!prefix)
            return;
        if (target_)
            addIfTarget(*prefix, wineOf);
        else
            addPrefix(*prefix, launcher, wineOf);
    }

    // The entries of a folder, sorted, that are folders (or, with `extension`, files ending so).
    std::vector<fs::path> entriesOf(const fs::path& folder, std::string_view extension = {})
    {
        std::vector<fs::path> entries;
        std::error_code error;
        // A folder that is missing or unreadable ends the loop without an exception. Each entry
        // seen counts against the budget, wanted or not, and a refusal keeps what was gathered so
        // far. is_directory and is_regular_file follow links, so a linked prefix folder is found
        // too.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (!budget_.takeEntry())
                break;
            std::error_code typeError;
            const bool wanted = extension.empty()
                                    ? it->is_directory(typeError)
                                    : it->is_regular_file(typeError) && it->path().string().ends_with(extension);
            if (wanted)
                entries.push_back(it->path());
        }
        // The system lists entries in no set order, and the order decides which naming of a prefix
        // comes first and so gives its path.
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    // A launcher's file, within the budget; nothing when it is larger than `largest` or is no
    // regular file.
    std::optional<std::string> read(const fs::path& file, std::uintmax_t largest)
    {
        FileSnapshot text;
        return readInto(file, largest, text) ? std::optional(std::move(text.content)) : std::nullopt;
    }

    bool takeEntry() { return budget_.takeEntry(); }

    const fs::path& home() const { return where_.home; }

    std::vector<FoundPrefix> take() { return std::move(found_); }
    std::optional<RecordedWine> takeTargetWine() { return std::move(targetWine_); }

private:
    // One prefix reached by several names, or kept by several launchers, becomes one entry. It
    // keeps the path of its first naming, lists each launcher once and takes the Wine of the first
    // naming that has one.
    void addPrefix(const fs::path& prefix, const std::string& launcher, const WineLookup& wineOf)
    {
        const fs::path real = realPathOf(prefix);
        if (const auto known = index_.find(real.native()); known != index_.end()) {
            FoundPrefix& found = found_[known->second];
            if (std::find(found.keptBy.begin(), found.keptBy.end(), launcher) == found.keptBy.end())
                found.keptBy.push_back(launcher);
            if (!found.wine && wineOf)
                found.wine = wineOf();
            return;
        }
        // Into the same buffer each time: a booted prefix's is 1 to 2 MB, and fresh memory for each
        // costs more than reading it.
        const bool read = readInto(prefix / "system.reg", kLargestSystemReg, systemReg_);
        // The budget may be why the read failed, so the prefix is left out rather than listed as
        // one without the game.
        if (budget_.spent())
            return;
        const PrefixContents contents =
            contentsOf(read ? std::optional<std::string_view>(systemReg_.content) : std::nullopt);
        // Before push_back, size() is the place the new entry will get. Places are stored, not
        // pointers, because found_ may move its elements as it grows.
        index_.emplace(real.native(), found_.size());
        found_.push_back({prefix, {launcher}, contents.arch, contents.holdsGame, wineOf ? wineOf() : std::nullopt});
    }

    bool readInto(const fs::path& file, std::uintmax_t largest, FileSnapshot& into)
    {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(file, error);
        // The order counts: bytes are charged only for a file whose size is known and within the
        // limit, and nothing is read unless the budget grants it. The size is tested again
        // afterwards, as the file may have grown in between.
        return !error && size <= largest && budget_.takeBytes(size) && readFile(file, into) == ReadStatus::Read
               && into.content.size() <= largest;
    }

    void addIfTarget(const fs::path& prefix, const WineLookup& wineOf)
    {
        // The stamp first: a cheap look that passes over every other folder.
        const std::optional<FileStamp> stamp = stampOf(prefix);
        // Device and inode must both agree, since an inode number is unique only within its
        // device. The real path, which costs more to resolve, is compared last. Without a lookup
        // there is nothing to learn here.
        if (!wineOf || !stamp || !targetStamp_ || stamp->device != targetStamp_->device
            || stamp->inode != targetStamp_->inode || realPathOf(prefix) != *target_)
            return;
        targetWine_ = wineOf();
    }

    // A reference: the caller's LauncherHome must outlive the collector.
    const LauncherHome& where_;
    DiscoveryBudget budget_;
    std::vector<FoundPrefix> found_;
    std::unordered_map<std::string, std::size_t> index_; // real path -> its place in found_
    std::unordered_set<std::string> named_;              // launcher, sandbox and name of each folder named
    std::optional<fs::path> target_;                     // a real path
    std::optional<FileStamp> targetStamp_;
    std::optional<RecordedWine> targetWine_;
    FileSnapshot systemReg_;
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
        // Compared by real path but returned as written, in the order given. When XDG_CONFIG_HOME
        // is ~/.config, for example, the first two Lutris candidates are one folder and it is
        // walked once.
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

void addLutris(PrefixCollector& found, const std::vector<fs::path>& gameFolders, const LutrisPlace& place)
{
    for (const fs::path& folder : gameFolders) {
        // The Wine runner's own settings, beside the games'.
        std::vector<std::optional<std::string>> runner(2);
        // When the file cannot be read, runner keeps its two empty values, so both places can be
        // used below.
        if (const auto text =
                found.read(folder.parent_path() / "runners/wine.yml", launcher_files::kLargestLauncherYaml))
            runner = launcher_files::yamlScalarsAt(*text, {{"wine", "version"}, {"wine", "custom_wine_path"}});
        for (const fs::path& file : found.entriesOf(folder, ".yml")) {
            if (found.finished())
                return;
            const auto text = found.read(file, launcher_files::kLargestLauncherYaml);
            if (!text)
                continue;
            const std::vector<std::optional<std::string>> game = launcher_files::yamlScalarsAt(
                *text, {{"game", "prefix"}, {"wine", "version"}, {"wine", "custom_wine_path"}});
            if (!game[0])
                continue;
            // A game without a version, with an empty one or with "ge-proton" takes the runner's
            // version. The custom path falls back by itself: a game with version "A" and no path
            // gives "A" with runner[1].
            const bool ownVersion = game[1] && !game[1]->empty() && *game[1] != "ge-proton";
            // The lambda refers to local variables. That holds because add calls it before it
            // returns and stores the result, not the lambda.
            found.add(*game[0], place.launcher, place.sandbox, [&] {
                return lutrisWine(found.home(), place, ownVersion ? game[1] : runner[0], game[2] ? game[2] : runner[1]);
            });
        }
    }
}

void addBottles(PrefixCollector& found, const std::vector<fs::path>& bottleFolders, const std::string& launcher,
                bool sandboxed)
{
    // Each folder in a bottles folder is offered, and add drops those that are no prefix. The
    // paths come from listing folders on disk, so add gets no sandbox; the flag goes to
    // bottlesWine alone. The runners lie beside the bottles folder: data/bottles/bottles has
    // data/bottles/runners.
    for (const fs::path& folder : bottleFolders)
        for (const fs::path& bottle : found.entriesOf(folder))
            found.add(bottle.string(), launcher, {}, [&] {
                return bottlesWine(found.home(), bottle, folder.parent_path() / "runners", launcher, sandboxed);
            });
}

void addSteam(PrefixCollector& found, const std::vector<fs::path>& steamFolders, const std::string& launcher,
              const fs::path& sandbox = {})
{
    // Libraries are gathered first and walked afterwards, so one that several Steam folders or
    // lists name can be passed over. Each Steam folder counts as a library itself, whether a list
    // names it or not.
    std::vector<std::string> libraries;
    for (const fs::path& steam : steamFolders) {
        libraries.push_back(steam.string());
        for (const char* list : {"steamapps/libraryfolders.vdf", "config/libraryfolders.vdf"})
            if (const auto text = found.read(steam / list, launcher_files::kLargestSteamVdf))
                for (std::string& library : launcher_files::steamLibraryFolders(*text))
                    libraries.push_back(std::move(library));
    }
    const LauncherView view{found.home(), sandbox};
    std::unordered_set<std::string> seen; // real paths
    for (const std::string& library : libraries) {
        // Each library costs an entry of the budget, which bounds a long list even if none of its
        // folders exist.
        if (found.finished() || !found.takeEntry())
            return;
        fs::path folder = library;
        std::error_code error;
        if (const std::optional<fs::path> inSandbox = view.sandboxed(folder);
            inSandbox && fs::is_directory(*inSandbox, error))
            folder = *inSandbox;
        const fs::path real = fs::canonical(folder, error);
        if (error || !seen.insert(real.native()).second)
            continue;
        for (const char* apps : {"steamapps", "SteamApps"})
            for (const fs::path& game : found.entriesOf(folder / apps / "compatdata"))
                found.add((game / "pfx").string(), launcher, {}, [&] { return steamWine(view, game, launcher); });
    }
}

// Each text once, in its first place.
std::vector<std::string> eachOnce(std::vector<std::string> texts)
{
    std::unordered_set<std::string> seen;
    std::erase_if(texts, [&](const std::string& text) { return !seen.insert(text).second; });
    return texts;
}

void addHeroic(PrefixCollector& found, const std::vector<fs::path>& configFolders, const std::string& launcher,
               const fs::path& sandbox = {})
{
    // Adds three member names to path, so {app, "wineVersion"} gives the paths ending in bin, name
    // and type. Callers append the path of winePrefix, so in the results places 0 to 2 tell the
    // Wine and place 3 the prefix.
    const auto wineAt = [](const std::vector<std::string>& path) {
        std::vector<std::vector<std::string>> members;
        for (const char* name : {"bin", "name", "type"}) {
            members.push_back(path);
            members.back().push_back(name);
        }
        return members;
    };
    const LauncherView view{found.home(), sandbox};
    for (const fs::path& config : configFolders) {
        // Games without a Wine of their own run with the default one.
        const auto settings = found.read(config / "config.json", launcher_files::kLargestLauncherJson);
        std::vector<std::vector<std::string>> defaults = wineAt({"defaultSettings", "wineVersion"});
        defaults.push_back({"defaultSettings", "winePrefix"});
        // Four empty values match the four paths asked for, so byDefault[3] and heroicWine's input
        // exist without a config.json too.
        const std::vector<std::optional<std::string>> byDefault =
            settings ? launcher_files::jsonStringsAt(*settings, defaults) : std::vector<std::optional<std::string>>(4);
        const WineLookup defaultWine = [&] { return heroicWine(view, byDefault, launcher); };

        for (const fs::path& file : found.entriesOf(config / "GamesConfig", ".json")) {
            if (found.finished())
                return;
            const auto text = found.read(file, launcher_files::kLargestLauncherJson);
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
                          ownWine ? WineLookup([&] { return heroicWine(view, game, launcher); }) : defaultWine);
            }
            // Also catches a winePrefix elsewhere in the file, with no Wine to tell. Coming after
            // the add above, the same name is then a repeat that costs no budget.
            for (const std::string& prefix : launcher_files::jsonStringsNamed(*text, "winePrefix"))
                found.add(prefix, launcher, sandbox);
        }
        // The default prefix comes after the games, so where both name one prefix, a Wine recorded
        // for the game is taken first.
        if (settings) {
            if (byDefault[3])
                found.add(*byDefault[3], launcher, sandbox, defaultWine);
            for (const std::string& prefix : launcher_files::jsonStringsNamed(*settings, "winePrefix"))
                found.add(prefix, launcher, sandbox);
            // The folder in which Heroic makes a prefix for each game.
            for (const std::string& folder :
                 eachOnce(launcher_files::jsonStringsNamed(*settings, "defaultWinePrefix"))) {
                found.add(folder, launcher, sandbox);
                // A relative name would be listed against the program's current folder.
                if (fs::path(folder).is_absolute())
                    for (const fs::path& prefix : found.entriesOf(folder))
                        found.add(prefix.string(), launcher, sandbox);
            }
        }
    }
}

// Every launcher's folders, in the order of discoverPrefixes.
void walkLaunchers(PrefixCollector& found, const LauncherHome& where)
{
    const fs::path& home = where.home;
    if (where.winePrefixVariable)
        found.add(fs::absolute(*where.winePrefixVariable).string(), "$WINEPREFIX");
    // With an empty home the paths below would be relative and point into the current folder.
    if (home.empty())
        return;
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
    for (const fs::path& prefix : found.entriesOf(home / "Games/Heroic/Prefixes")) {
        // Both levels are offered without asking which one is the prefix; add drops what is none.
        found.add(prefix.string(), "Heroic");
        for (const fs::path& inner : found.entriesOf(prefix))
            found.add(inner.string(), "Heroic");
    }

    const fs::path playOnLinux = home / ".PlayOnLinux";
    // add returns at once when the search is finished, so this loop needs no test of its own.
    for (const fs::path& prefix : found.entriesOf(playOnLinux / "wineprefix"))
        found.add(prefix.string(), "PlayOnLinux", {}, [&] { return playOnLinuxWine(prefix, playOnLinux / "wine"); });
}

} // namespace

Discovery discoverPrefixes(const LauncherHome& where, const DiscoveryBounds& bounds)
{
    PrefixCollector found(where, bounds);
    walkLaunchers(found, where);
    return {found.take(), found.cut()};
}

WineSearch recordedWineOf(const fs::path& prefix, const LauncherHome& where, const DiscoveryBounds& bounds)
{
    std::error_code error;
    // addIfTarget compares real paths, so the target is resolved first; a prefix that does not
    // exist gives an empty result without a walk.
    const fs::path real = fs::canonical(prefix, error);
    if (error)
        return {};
    PrefixCollector found(where, bounds, real);
    walkLaunchers(found, where);
    const bool cut = found.cut();
    return {found.takeTargetWine(), cut};
}

std::string discoveryCutNote(const DiscoveryBounds& bounds)
{
    // The shift turns bytes into whole MiB, rounded down: 67108864 >> 20 is 64.
    return "the search for Wine prefixes stopped at its bounds (" + std::to_string(bounds.folders) + " folders, "
           + std::to_string(bounds.entries) + " folder entries, " + std::to_string(bounds.bytes >> 20)
           + " MiB read); what lies past them was left out";
}

} // namespace quorvane
