/*
 * Works out the command that starts the helper in a prefix, or the reason why there is none;
 * nothing is started here. helperLaunch looks for the running Wine server, lets chooseWine pick
 * the Wine, finds the helper file and has wineEnvironment build the variables. The server found at
 * the start serves both the choice of Wine and the TMPDIR, so that the helper reaches that server.
 * Nothing is remembered: the environment and the file system are read anew at each call.
 */
#include "game/wine/running/helper/helper_launch.h"

#include "game/wine/running/wine_programs.h"
#include "game/wine/running/wine_server.h"

#include <cstdlib>
#include <dirent.h>
#include <string_view>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace quorvane {

namespace fs = std::filesystem;

namespace {

bool isFile(const fs::path& path)
{
    // With the error argument a missing or unreachable path counts as no file instead of throwing.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool isProgram(const fs::path& path)
{
    // The file test is needed too, since access also grants X_OK for a folder that may be entered.
    return isFile(path) && ::access(path.c_str(), X_OK) == 0;
}

std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

// Under ~/.var/app/<id>/, a Flatpak app's own folder, which the app may write from its sandbox.
bool insideFlatpakAppFolder(const fs::path& program)
{
    // Tells whether the part just before was ".var", so only an "app" directly after it counts:
    // /home/u/.var/app/x/wine matches, /home/u/.var/lib/app/wine does not.
    bool afterVar = false;
    for (const fs::path& part : program) {
        if (afterVar && part == "app")
            return true;
        afterVar = part == ".var";
    }
    return false;
}

} // namespace

std::string helperFileName(WineArch arch)
{
    return arch == WineArch::Win64 ? "quorvane-wine-helper64.exe" : "quorvane-wine-helper32.exe";
}

std::vector<fs::path> defaultHelperFolders()
{
    std::vector<fs::path> folders;
    std::error_code error;
    // For a program at /opt/q/bin/quorvane the folders are /opt/q/bin and /opt/q/libexec/quorvane.
    // When the link cannot be read the list stays empty and findHelper finds nothing.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        folders.push_back(self.parent_path());
        folders.push_back(self.parent_path().parent_path() / "libexec" / "quorvane");
    }
    return folders;
}

std::optional<fs::path> findHelper(const std::vector<fs::path>& folders, WineArch arch)
{
    // The first folder wins. Being a file is enough, without execute permission, because the
    // helper is handed to Wine as an argument.
    for (const fs::path& folder : folders)
        if (isFile(folder / helperFileName(arch)))
            return folder / helperFileName(arch);
    return std::nullopt;
}

WineChoice chooseWine(const WinePrefix& prefix)
{
    return chooseWine(prefix, runningServerProgram(prefix.folder));
}

WineChoice chooseWine(const WinePrefix& prefix, const std::optional<fs::path>& server)
{
    using Source = WineChoice::Source;
    // An empty WINE counts as unset. One that is set settles the choice even when it cannot be
    // run: `found` is then false and helperLaunch reports it, instead of another Wine being taken
    // silently.
    if (const char* wine = std::getenv("WINE"); wine && *wine) {
        const std::optional<fs::path> found = findInPath(wine);
        return {found ? found->string() : wine, "$WINE",      found && isProgram(*found),
                Source::WineVariable,           std::nullopt, {}};
    }
    if (server) {
        // The loader of the helper's own kind first: the other one would only start it.
        const bool wide = prefix.arch == WineArch::Win64;
        const char* const order[] = {wide ? "wine64" : "wine", wide ? "wine" : "wine64"};
        // When neither loader lies beside the server, the choice goes on with the launcher's Wine
        // and then PATH.
        for (const char* name : order)
            if (isProgram(server->parent_path() / name))
                return {(server->parent_path() / name).string(),
                        "beside the running Wine server " + server->string(),
                        true,
                        Source::RunningServer,
                        std::nullopt,
                        {}};
    }
    // Looked up before the recorded Wine is examined, because two of the cases below fall back on
    // it as well.
    const std::optional<fs::path> found = findInPath(wineProgram());
    if (prefix.wine) {
        const RecordedWine& recorded = *prefix.wine;
        const std::string why = "as " + recorded.launcher + " runs this prefix: " + recorded.name;
        if (!recorded.program)
            return {found ? found->string() : wineProgram(),
                    why + ", from PATH",
                    found.has_value(),
                    Source::Launcher,
                    std::nullopt,
                    {}};
        // A sandboxed launcher can change what lies in its own folder: that is no program to run here.
        if (insideFlatpakAppFolder(*recorded.program))
            return {recorded.program->string(),
                    why,
                    false,
                    Source::Launcher,
                    std::nullopt,
                    "Quorvane does not run " + recorded.launcher + "'s Wine for this prefix, " + recorded.name + " ("
                        + recorded.program->string()
                        + "): it lies inside the Flatpak app's own folder, which the sandboxed launcher can change. "
                          "Start the game from "
                        + recorded.launcher + ", or start Quorvane with WINE set to a Wine you trust"};
        // Tested only after the Flatpak case, so a program in such a folder is refused and not
        // replaced by the one from PATH.
        if (isProgram(*recorded.program)) {
            // A 64-bit prefix's helper starts with the build's 64-bit loader, where it has one of its own.
            const fs::path wide = recorded.program->parent_path() / "wine64";
            // A recorded bin/wine becomes bin/wine64 for a 64-bit prefix when that can be run; a
            // recorded program with any other file name is kept as it is.
            const bool useWide =
                prefix.arch == WineArch::Win64 && recorded.program->filename() == "wine" && isProgram(wide);
            return {(useWide ? wide : *recorded.program).string(), why, true, Source::Launcher, std::nullopt, {}};
        }
        // The source is Path, not Launcher, so chosenForPrefix() is false for this substitute, and
        // missingRecorded tells the caller which program was expected.
        return {found ? found->string() : wineProgram(),
                "from PATH, since " + recorded.launcher + "'s Wine for this prefix, " + recorded.name + " ("
                    + recorded.program->string() + "), is not on this machine",
                found.has_value(),
                Source::Path,
                recorded.program,
                {}};
    }
    return {found ? found->string() : wineProgram(), "from PATH", found.has_value(), Source::Path, std::nullopt, {}};
}

WineTmpdir wineTmpdir(const std::optional<WineRelease>& release, const std::optional<std::string>& serverTmpdir,
                      bool runtimeFolderExists)
{
    // Decided before the server's TMPDIR is looked at, which therefore plays no part for these
    // releases.
    if (release && release->debian && release->major >= 10)
        return {runtimeFolderExists ? WineTmpdir::Kind::Ours : WineTmpdir::Kind::None, {}};
    // Without TMPDIR every Wine looks under /tmp: a server there needs none.
    if (serverTmpdir == "/tmp")
        return {WineTmpdir::Kind::None, {}};
    if (serverTmpdir)
        return {WineTmpdir::Kind::Server, *serverTmpdir};
    // With no server TMPDIR known, the default kind is Ours: whatever TMPDIR our own environment
    // has is passed on.
    return {};
}

WineTmpdir wineTmpdir(const std::optional<WineRelease>& release, const std::optional<std::string>& serverTmpdir)
{
    // Debian's Wine asks the same: whether it can open the folder.
    DIR* runtime = ::opendir(("/run/user/" + std::to_string(::getuid())).c_str());
    if (runtime)
        ::closedir(runtime);
    // The folder is already closed; the pointer is only compared here, not used.
    return wineTmpdir(release, serverTmpdir, runtime != nullptr);
}

std::vector<std::string> wineEnvironment(const fs::path& prefix, bool quiet)
{
    // Judges by the installed Wine's release, whereas helperLaunch passes a decision made for the
    // Wine it chose.
    return wineEnvironment(prefix, quiet, wineTmpdir(installedWineRelease(), serverTmpdir(prefix)));
}

std::vector<std::string> wineEnvironment(const fs::path& prefix, bool quiet, const WineTmpdir& tmpdir)
{
    // A client with another TMPDIR than the running server's would not find it and would start a
    // second server for the prefix.
    const bool keepOurs = tmpdir.kind == WineTmpdir::Kind::Ours;
    std::vector<std::string> env;
    // Variables set below are left out of the copy, so that no name appears twice. WINEDEBUG is
    // dropped only when quiet, which keeps the player's own value otherwise. TMPDIR goes unless
    // the kind is Ours, and for None nothing puts it back.
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("WINEPREFIX=") && !(quiet && text.starts_with("WINEDEBUG="))
            && (keepOurs || !text.starts_with("TMPDIR=")))
            env.emplace_back(text);
    }
    env.emplace_back("WINEPREFIX=" + prefix.string());
    if (quiet)
        env.emplace_back("WINEDEBUG=-all");
    if (tmpdir.kind == WineTmpdir::Kind::Server)
        env.emplace_back("TMPDIR=" + tmpdir.folder);
    return env;
}

HelperLaunch helperLaunch(const WinePrefix& prefix, const std::vector<fs::path>& folders, bool playersEnvironment)
{
    // Without a running server no TMPDIR is asked for, and wineTmpdir then decides by the release
    // alone.
    const std::optional<fs::path> server = runningServerProgram(prefix.folder);
    return helperLaunch(prefix, folders, chooseWine(prefix, server),
                        server ? serverTmpdir(prefix.folder) : std::nullopt, playersEnvironment);
}

HelperLaunch helperLaunch(const WinePrefix& prefix, const std::vector<fs::path>& folders, const WineChoice& wine,
                          const std::optional<std::string>& serverTmpdir, bool playersEnvironment)
{
    // Each failure below returns an empty command with the reason in `failure`, and still hands
    // back the prefix and the Wine chosen.
    const std::optional<fs::path> helper = findHelper(folders, prefix.arch);
    if (!helper) {
        std::string list;
        for (const fs::path& folder : folders)
            list += (list.empty() ? "" : ", ") + folder.string();
        return {{},
                "the helper " + helperFileName(prefix.arch) + " was not found (looked in " + list + ")",
                prefix.folder,
                wine,
                {}};
    }
    // Must come before the test of `found`, which is false for a refused Wine too: the player
    // would otherwise read that it was not found.
    if (!wine.refusal.empty())
        return {{}, wine.refusal, prefix.folder, wine, {}};
    if (!wine.found)
        return {{},
                "Wine was not found: " + quoted(wine.program) + " (" + wine.why + ") cannot be run",
                prefix.folder,
                wine,
                {}};
    // The program appears twice, as the file to execute and as argv[0]; the helper's path is its
    // one argument. Quiet is the opposite of playersEnvironment.
    return {{wine.program,
             {wine.program, helper->string()},
             wineEnvironment(prefix.folder, !playersEnvironment, wineTmpdir(wineRelease(wine.program), serverTmpdir))},
            {},
            prefix.folder,
            wine,
            {}};
}

} // namespace quorvane
