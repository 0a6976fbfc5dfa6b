#ifndef _WIN32

// The Wine that each launcher runs a prefix with, read from the launcher's own files, written here
// as each launcher writes them.
#include "game/wine/prefixes/prefix_discovery.h"

#include "game/wine/prefixes/launcher_json.h"
#include "game/wine/prefixes/launcher_text.h"
#include "game/wine/prefixes/launcher_yaml.h"
#include "game/wine/prefixes/steam_vdf.h"

#include "support/scratch_folder.h"
#include "support/wine_prefixes.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::tests;
namespace fs = std::filesystem;
using quorvane::tests::writeFile;

namespace {

using Optional = std::optional<std::string>;

TEST(LauncherFiles, YamlScalarsAtPaths)
{
    const std::string bottle = "Arch: win64\nCreation_Date: '2024-03-01 10:00:00.000000'\nParameters:\n    dxvk: true\n"
                               "Path: Gaming\nRunner: soda-9.0-1\nWindows: win10\n";
    EXPECT_EQ(launcher_files::yamlScalarsAt(
                  bottle, {{"Runner"}, {"Arch"}, {"Parameters"}, {"Parameters", "dxvk"}, {"Runner", "x"}, {"Missing"}}),
              (std::vector<Optional>{"soda-9.0-1", "win64", std::nullopt, "true", std::nullopt, std::nullopt}));
    const std::string game = "game:\n  prefix: /g/sc\nwine:\n  version: ~\n  custom_wine_path: ''\n";
    EXPECT_EQ(
        launcher_files::yamlScalarsAt(game, {{"wine", "version"}, {"wine", "custom_wine_path"}, {"game", "prefix"}}),
        (std::vector<Optional>{std::nullopt, "", "/g/sc"}));
    // Text that is no YAML gives nothing at any path.
    EXPECT_EQ(launcher_files::yamlScalarsAt("game:\n  prefix: \"/g/sc\nRunner: x\n", {{"Runner"}, {"game", "prefix"}}),
              (std::vector<Optional>{std::nullopt, std::nullopt}));
}

TEST(LauncherFiles, JsonStringsAtPaths)
{
    const std::vector<std::vector<std::string>> paths = {
        {"StarCraft", "wineVersion", "bin"}, {"StarCraft", "winePrefix"}, {"StarCraft", "wineVersion", "type"}};
    const struct {
        const char* name;
        std::string json;
        std::vector<Optional> values;
    } cases[] = {
        {"as Heroic writes it",
         R"({"StarCraft": {"autoInstallDxvk": true, "winePrefix": "/p",
             "wineVersion": {"bin": "/w/proton", "name": "Proton - GE-Proton9-20", "type": "proton"}},
             "version": "v0", "explicit": true})",
         {"/w/proton", "/p", "proton"}},
        {"the last of a name given twice",
         R"({"StarCraft": {"winePrefix": "/a", "winePrefix": "/b"}})",
         {std::nullopt, "/b", std::nullopt}},
        {"the same names at other places",
         R"({"Other": {"winePrefix": "/o"}, "winePrefix": "/t", "StarCraft": [{"winePrefix": "/in array"}],
             "x": {"StarCraft": {"winePrefix": "/deeper"}}})",
         {std::nullopt, std::nullopt, std::nullopt}},
        {"values of other types",
         R"({"StarCraft": {"winePrefix": null, "wineVersion": {"bin": ["/w"], "type": 1}}})",
         {std::nullopt, std::nullopt, std::nullopt}},
        {"nested 100000 deep beside",
         R"({"StarCraft": {"x": )" + std::string(100000, '[') + std::string(100000, ']') + R"(, "winePrefix": "/p"}})",
         {std::nullopt, "/p", std::nullopt}},
        {"arrays left open", std::string(1 << 20, '['), {std::nullopt, std::nullopt, std::nullopt}},
        {"cut short after a match",
         R"({"StarCraft": {"winePrefix": "/p", )",
         {std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(launcher_files::jsonStringsAt(c.json, paths), c.values);
    }
}

TEST(LauncherFiles, ProtonToolManifest)
{
    const struct {
        const char* name;
        std::string vdf;
        bool proton;
    } cases[] = {
        {"GE-Proton", "\"manifest\"\n{\n  \"version\" \"2\"\n  \"commandline\" \"/proton %verb%\"\n}\n", true},
        {"Valve's Proton",
         "// Generated file, do not edit\n\"manifest\"\n{\n  \"version\" \"2\"\n  \"commandline\" \"/proton %verb%\"\n"
         "  \"require_tool_appid\" \"1628350\"\n  \"use_sessions\" \"1\"\n  \"compatmanager_layer_name\" \"proton\"\n}\n",
         true},
        {"Steam Linux Runtime",
         "\"manifest\"\n{\n  \"commandline\" \"/_v2-entry-point --verb=%verb% --\"\n  \"version\" \"2\"\n"
         "  \"compatmanager_layer_name\" \"container-runtime\"\n}\n",
         false},
        {"deeper than the manifest", "\"manifest\" { \"x\" { \"commandline\" \"/proton\" } }", false},
        {"after a nested block", "\"manifest\" { \"x\" { \"a\" \"b\" } \"commandline\" \"/proton\" }", true},
        {"another block", "\"other\" { \"commandline\" \"/proton\" }", false},
        {"cut short", "\"manifest\" { \"commandline\"", false},
        {"blocks nested 100000 deep", std::string(100000, '{') + "\"commandline\" \"/proton\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(launcher_files::steamToolIsProton(c.vdf), c.proton);
    }
}

TEST(LauncherFiles, PlayOnLinuxValuesAsGrepAndCutReadThem)
{
    using Values = std::optional<std::vector<std::string>>;
    const std::string cfg = "ARCH=x86\nVERSION=4.0.3\nVERSIONS=x\n VERSION=y\nVERSION=a=b\n";
    EXPECT_EQ(launcher_files::playOnLinuxValues(cfg, "VERSION"), (Values{{"4.0.3", "a=b"}}));
    EXPECT_EQ(launcher_files::playOnLinuxValues(cfg, "ARCH"), (Values{{"x86"}}));
    EXPECT_EQ(launcher_files::playOnLinuxValues("ARCH=amd64", "VERSION"), Values(std::vector<std::string>{}));
    EXPECT_EQ(launcher_files::playOnLinuxValues(std::string("VERSION=4.0\0\n", 13), "VERSION"), std::nullopt);
}

TEST(LauncherFiles, ProtonBuildOfConfigInfo)
{
    const std::string rest =
        "\n/s/steamapps/common/Proton 9.0 (Beta)/files/lib/\n/s/x/files/lib64/\n/s\n1711111111.0\n";
    const struct {
        const char* name;
        std::string text;
        std::optional<std::pair<std::string, std::string>> build;
    } cases[] = {
        {"Proton 9 and later", "9.0-203\n/s/steamapps/common/Proton 9.0 (Beta)/files/share/fonts/" + rest,
         std::pair{"/s/steamapps/common/Proton 9.0 (Beta)", "/s/steamapps/common/Proton 9.0 (Beta)/files/bin/wine"}},
        {"before Proton 9", "5.13-6\n/s/steamapps/common/Proton 5.13/dist/share/fonts/\n/s/x/dist/lib/",
         std::pair{"/s/steamapps/common/Proton 5.13", "/s/steamapps/common/Proton 5.13/dist/bin/wine"}},
        {"one line", "9.0-203\n", std::nullopt},
        {"relative", "9.0-203\nProton 9.0/files/share/fonts/" + rest, std::nullopt},
        {"another folder", "9.0-203\n/s/Proton 9.0/files/share/wine/fonts/" + rest, std::nullopt},
        {"no build folder", "9.0-203\n/files/share/fonts/" + rest, std::nullopt},
        {"NUL", std::string("9.0-203\n/s/P\0/files/share/fonts/\n", 32), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<launcher_files::ProtonBuild> build = launcher_files::protonOfConfigInfo(c.text);
        ASSERT_EQ(build.has_value(), c.build.has_value());
        if (build) {
            EXPECT_EQ(build->folder, c.build->first);
            EXPECT_EQ(build->wine, c.build->second);
        }
    }
}

// Each case lays out a home ("$HOME" in paths and contents stands for it): files with their
// contents, or folders (a path ending in "/"), and the prefix the launcher keeps.
struct HomeCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    // "<launcher>: <name> -> <program>", "… -> wine from PATH", or "nothing".
    std::string wine;
};

class RecordedWineTest : public ScratchFolder {
protected:
    fs::path home() const { return folder / "home"; }
    LauncherHome where() const { return {home(), std::nullopt, std::nullopt, std::nullopt}; }

    std::string inHome(std::string text) const
    {
        for (std::size_t at; (at = text.find("$HOME")) != std::string::npos;)
            text.replace(at, 5, home().string());
        return text;
    }

    static std::string describe(const std::optional<RecordedWine>& wine)
    {
        if (!wine)
            return "nothing";
        return wine->launcher + ": " + wine->name + " -> "
               + (wine->program ? wine->program->string() : std::string("wine from PATH"));
    }

    // The Wine recorded for the prefix found as the folder itself or as its "pfx"; the search
    // for that one prefix alone must find the same.
    static std::string wineFound(const fs::path& prefix, const LauncherHome& place)
    {
        for (const FoundPrefix& found : discoverPrefixes(place).prefixes)
            if (found.path == prefix || found.path == prefix / "pfx") {
                EXPECT_EQ(describe(recordedWineOf(found.path, place).wine), describe(found.wine)) << found.path;
                return describe(found.wine);
            }
        return "(prefix not found)";
    }

    // Lays out each case in a new home and compares the Wine recorded for `prefix`.
    void check(const std::vector<HomeCase>& cases, const std::string& prefix, const LauncherHome& place)
    {
        for (const HomeCase& c : cases) {
            SCOPED_TRACE(c.name);
            fs::remove_all(home());
            const fs::path kept = inHome(prefix);
            const bool proton = kept.parent_path().filename() == "compatdata";
            makeWinePrefix(proton ? kept / "pfx" : kept, "win64", GameInstall::Installed);
            for (const auto& [path, content] : c.files) {
                if (path.ends_with('/'))
                    fs::create_directories(inHome(path));
                else
                    writeFile(inHome(path), inHome(content));
            }
            EXPECT_EQ(wineFound(kept, place), inHome(c.wine));
        }
    }
};

std::string lutrisGame(const std::string& wineSection)
{
    return "game:\n  arch: win64\n  exe: $HOME/Games/starcraft/drive_c/Program Files (x86)/StarCraft/StarCraft.exe\n"
           "  prefix: $HOME/Games/starcraft\nsystem: {}\n"
           + wineSection;
}

TEST_F(RecordedWineTest, Lutris)
{
    const std::string game = "$HOME/.config/lutris/games/starcraft-1700000000.yml";
    const std::string runner = "$HOME/.config/lutris/runners/wine.yml";
    const std::string runners = "$HOME/.local/share/lutris/runners/wine/";
    const std::vector<HomeCase> cases = {
        {"its own build",
         {{game, lutrisGame("wine:\n  version: wine-ge-8-26-x86_64\n")}, {runners + "wine-ge-8-26-x86_64/bin/", ""}},
         "Lutris: wine-ge-8-26-x86_64 -> " + runners + "wine-ge-8-26-x86_64/bin/wine"},
        {"its own build, missing",
         {{game, lutrisGame("wine:\n  version: lutris-7.2-2-x86_64\n")}},
         "Lutris: lutris-7.2-2-x86_64 -> " + runners + "lutris-7.2-2-x86_64/bin/wine"},
        {"the runner's default",
         {{game, lutrisGame("")}, {runner, "system: {}\nwine:\n  version: lutris-7.2-2-x86_64\n"}},
         "Lutris: lutris-7.2-2-x86_64 -> " + runners + "lutris-7.2-2-x86_64/bin/wine"},
        {"ge-proton counts as none",
         {{game, lutrisGame("wine:\n  version: ge-proton\n")}, {runner, "wine:\n  version: wine-ge-8-26-x86_64\n"}},
         "Lutris: wine-ge-8-26-x86_64 -> " + runners + "wine-ge-8-26-x86_64/bin/wine"},
        {"the system's", {{game, lutrisGame("wine:\n  version: system\n")}}, "Lutris: system -> wine from PATH"},
        {"WineHQ's staging build",
         {{game, lutrisGame("wine:\n  version: winehq-staging\n")}},
         "Lutris: winehq-staging -> /opt/wine-staging/bin/wine"},
        {"a system build of /usr/lib",
         {{game, lutrisGame("wine:\n  version: System wine-9.0\n")}},
         "Lutris: System wine-9.0 -> /usr/lib/wine-9.0/bin/wine"},
        {"custom, its path from the runner",
         {{game, lutrisGame("wine:\n  version: custom\n")},
          {runner, "wine:\n  custom_wine_path: /opt/mine/bin/wine\n  version: lutris-7.2\n"}},
         "Lutris: custom -> /opt/mine/bin/wine"},
        {"custom without a path", {{game, lutrisGame("wine:\n  version: custom\n")}}, "nothing"},
        {"custom with a relative path",
         {{game, lutrisGame("wine:\n  custom_wine_path: bin/wine\n  version: custom\n")}},
         "nothing"},
        {"a Proton build in Lutris's folder",
         {{game, lutrisGame("wine:\n  version: GE-Proton9-20\n")},
          {runners + "GE-Proton9-20/proton", "#!/usr/bin/env python3\n"}},
         "Lutris: GE-Proton9-20 -> " + runners + "GE-Proton9-20/files/bin/wine"},
        {"a Proton build of Steam's",
         {{game, lutrisGame("wine:\n  version: GE-Proton10-1\n")},
          {"$HOME/.local/share/Steam/compatibilitytools.d/GE-Proton10-1/proton", ""}},
         "Lutris: GE-Proton10-1 -> $HOME/.local/share/Steam/compatibilitytools.d/GE-Proton10-1/files/bin/wine"},
        {"an older Proton build",
         {{game, lutrisGame("wine:\n  version: Proton 7.0\n")},
          {"$HOME/.local/share/Steam/steamapps/common/Proton 7.0/proton", ""},
          {"$HOME/.local/share/Steam/steamapps/common/Proton 7.0/dist/", ""}},
         "Lutris: Proton 7.0 -> $HOME/.local/share/Steam/steamapps/common/Proton 7.0/dist/bin/wine"},
        {"none anywhere", {{game, lutrisGame("wine: {}\n")}, {runner, "wine:\n  version: ge-proton\n"}}, "nothing"},
        {"a path for a name", {{game, lutrisGame("wine:\n  version: ../../../../usr\n")}}, "nothing"},
        {"an absolute path for a name", {{game, lutrisGame("wine:\n  version: /usr/bin/wine\n")}}, "nothing"},
        {"dot dot", {{game, lutrisGame("wine:\n  version: ..\n")}}, "nothing"},
        {"a NUL in the name", {{game, lutrisGame("wine:\n  version: \"wine\\0ge\"\n")}}, "nothing"},
        {"a list for a name", {{game, lutrisGame("wine:\n  version: [wine-ge]\n")}}, "nothing"},
    };
    check(cases, "$HOME/Games/starcraft", where());
}

// The Flatpak build keeps its runners in its own folder and sees none of the host's Wine builds;
// XDG_DATA_HOME moves the native build's runners.
TEST_F(RecordedWineTest, LutrisFlatpakAndDataHome)
{
    const std::string flatpak = "$HOME/.var/app/net.lutris.Lutris/data/lutris/";
    check(
        {{"Flatpak, its own build",
          {{flatpak + "games/sc.yml", lutrisGame("wine:\n  version: wine-ge-8-26-x86_64\n")}},
          "Lutris (Flatpak): wine-ge-8-26-x86_64 -> " + flatpak + "runners/wine/wine-ge-8-26-x86_64/bin/wine"},
         {"Flatpak, the system's", {{flatpak + "games/sc.yml", lutrisGame("wine:\n  version: system\n")}}, "nothing"},
         {"Flatpak, WineHQ's", {{flatpak + "games/sc.yml", lutrisGame("wine:\n  version: winehq-devel\n")}}, "nothing"},
         {"Flatpak, the runner's default",
          {{flatpak + "games/sc.yml", lutrisGame("")},
           {flatpak + "runners/wine.yml", "wine:\n  version: lutris-7.2\n"}},
          "Lutris (Flatpak): lutris-7.2 -> " + flatpak + "runners/wine/lutris-7.2/bin/wine"}},
        "$HOME/Games/starcraft", where());

    LauncherHome place = where();
    place.dataHome = folder / "data";
    check({{"data home",
            {{"$HOME/.config/lutris/games/sc.yml", lutrisGame("wine:\n  version: lutris-7.2\n")}},
            "Lutris: lutris-7.2 -> " + (folder / "data/lutris/runners/wine/lutris-7.2/bin/wine").string()}},
          "$HOME/Games/starcraft", place);
}

std::string bottleYml(const std::string& arch, const std::string& runner)
{
    return "Arch: " + arch
           + "\nCreation_Date: '2024-03-01 10:00:00.000000'\nCustom_Path: false\nDLL_Overrides: {}\nDXVK: dxvk-2.3\n"
             "Environment: Gaming\nInstalled_Dependencies: []\nName: Gaming\nParameters:\n    dxvk: true\n"
             "    vkd3d: true\nPath: Gaming\nRunner: "
           + runner + "\nUpdate_Date: '2024-03-01 10:00:00.000000'\nWindows: win10\n";
}

TEST_F(RecordedWineTest, Bottles)
{
    const std::string yml = "$HOME/.local/share/bottles/bottles/Gaming/bottle.yml";
    const std::string runners = "$HOME/.local/share/bottles/runners/";
    const std::string geManifest = "\"manifest\"\n{\n  \"version\" \"2\"\n  \"commandline\" \"/proton %verb%\"\n}\n";
    const std::vector<HomeCase> cases = {
        {"its runner",
         {{yml, bottleYml("win64", "soda-9.0-1")}, {runners + "soda-9.0-1/bin/wine", ""}},
         "Bottles: soda-9.0-1 -> " + runners + "soda-9.0-1/bin/wine"},
        {"win64 with the runner's wine64",
         {{yml, bottleYml("win64", "caffe-7.20")},
          {runners + "caffe-7.20/bin/wine", ""},
          {runners + "caffe-7.20/bin/wine64", ""}},
         "Bottles: caffe-7.20 -> " + runners + "caffe-7.20/bin/wine64"},
        {"win32 with the runner's wine64",
         {{yml, bottleYml("win32", "caffe-7.20")},
          {runners + "caffe-7.20/bin/wine", ""},
          {runners + "caffe-7.20/bin/wine64", ""}},
         "Bottles: caffe-7.20 -> " + runners + "caffe-7.20/bin/wine"},
        {"its runner, missing",
         {{yml, bottleYml("win64", "soda-9.0-1")}},
         "Bottles: soda-9.0-1 -> " + runners + "soda-9.0-1/bin/wine"},
        {"the system's", {{yml, bottleYml("win64", "sys-wine-9.0")}}, "Bottles: sys-wine-9.0 -> wine from PATH"},
        {"a Proton runner",
         {{yml, bottleYml("win64", "GE-Proton9-20")},
          {runners + "GE-Proton9-20/toolmanifest.vdf", geManifest},
          {runners + "GE-Proton9-20/files/bin/", ""}},
         "Bottles: GE-Proton9-20 -> " + runners + "GE-Proton9-20/files/bin/wine"},
        {"a Proton build of Steam's",
         {{yml, bottleYml("win64", "GE-Proton10-1")},
          {"$HOME/.local/share/Steam/compatibilitytools.d/GE-Proton10-1/toolmanifest.vdf", geManifest}},
         "Bottles: GE-Proton10-1 -> $HOME/.local/share/Steam/compatibilitytools.d/GE-Proton10-1/files/bin/wine"},
        {"a folder of Steam's that is no Proton",
         {{yml, bottleYml("win64", "SteamLinuxRuntime")},
          {"$HOME/.local/share/Steam/compatibilitytools.d/SteamLinuxRuntime/toolmanifest.vdf",
           "\"manifest\" { \"commandline\" \"/_v2-entry-point\" }"}},
         "Bottles: SteamLinuxRuntime -> " + runners + "SteamLinuxRuntime/bin/wine"},
        {"no runner", {{yml, bottleYml("win64", "''")}}, "nothing"},
        {"no bottle.yml", {}, "nothing"},
        {"a path for a runner", {{yml, bottleYml("win64", "../../../../../usr")}}, "nothing"},
        {"an absolute path", {{yml, bottleYml("win64", "/usr/bin/wine")}}, "nothing"},
        {"a NUL in the runner", {{yml, bottleYml("win64", "\"soda\\0x\"")}}, "nothing"},
        {"not YAML", {{yml, "Runner: \"soda\n"}}, "nothing"},
    };
    check(cases, "$HOME/.local/share/bottles/bottles/Gaming", where());

    const std::string flatpak = "$HOME/.var/app/com.usebottles.bottles/data/bottles/";
    check({{"Flatpak, its runner",
            {{flatpak + "bottles/Gaming/bottle.yml", bottleYml("win64", "soda-9.0-1")}},
            "Bottles (Flatpak): soda-9.0-1 -> " + flatpak + "runners/soda-9.0-1/bin/wine"},
           {"Flatpak, the system's",
            {{flatpak + "bottles/Gaming/bottle.yml", bottleYml("win64", "sys-wine-9.0")}},
            "nothing"}},
          flatpak + "bottles/Gaming", where());
}

// What Proton writes, lines joined by newlines and none at the end.
std::string configInfo(const std::string& build, const std::string& files)
{
    return "9.0-203\n" + build + "/" + files + "/share/fonts/\n" + build + "/" + files + "/lib/\n" + build + "/" + files
           + "/lib64/\n$HOME/.local/share/Steam\n1711111111.0\n1711111111.0\n1711111111.0\n" + build + "/" + files
           + "/share/default_pfx/\n1711111111.0\nFalse\nFalse\nFalse\nTrue\nFalse";
}

TEST_F(RecordedWineTest, Steam)
{
    const std::string steam = "$HOME/.local/share/Steam/";
    const std::string info = steam + "steamapps/compatdata/2853961/config_info";
    const std::string proton9 = steam + "steamapps/common/Proton 9.0 (Beta)";
    const std::vector<HomeCase> cases = {
        {"Proton 9",
         {{info, configInfo(proton9, "files")}, {proton9 + "/files/bin/wine", ""}},
         "Steam: Proton 9.0 (Beta) -> " + proton9 + "/files/bin/wine"},
        {"an older Proton",
         {{info, configInfo(steam + "steamapps/common/Proton 7.0", "dist")}},
         "Steam: Proton 7.0 -> " + steam + "steamapps/common/Proton 7.0/dist/bin/wine"},
        {"GE-Proton, since removed",
         {{info, configInfo(steam + "compatibilitytools.d/GE-Proton9-20", "files")}},
         "Steam: GE-Proton9-20 -> " + steam + "compatibilitytools.d/GE-Proton9-20/files/bin/wine"},
        {"never started", {}, "nothing"},
        {"a relative path", {{info, "9.0-203\nProton 9.0/files/share/fonts/\n"}}, "nothing"},
        {"a NUL", {{info, std::string("9.0-203\n/P\0/files/share/fonts/\n", 31)}}, "nothing"},
    };
    check(cases, steam + "steamapps/compatdata/2853961", where());

    // The Flatpak build writes the paths it sees: its home is in its own folder.
    const std::string flatpak = "$HOME/.var/app/com.valvesoftware.Steam/.local/share/Steam/";
    const std::string flatpakInfo = flatpak + "steamapps/compatdata/2853961/config_info";
    check({{"Flatpak",
            {{flatpakInfo, configInfo(proton9, "files")},
             {flatpak + "steamapps/common/Proton 9.0 (Beta)/files/bin/wine", ""}},
            "Steam (Flatpak): Proton 9.0 (Beta) -> " + flatpak + "steamapps/common/Proton 9.0 (Beta)/files/bin/wine"},
           {"Flatpak, a library outside the home",
            {{flatpakInfo, configInfo("/mnt/games/SteamLibrary/steamapps/common/Proton 8.0", "files")}},
            "Steam (Flatpak): Proton 8.0 -> /mnt/games/SteamLibrary/steamapps/common/Proton 8.0/files/bin/wine"}},
          flatpak + "steamapps/compatdata/2853961", where());
}

std::string heroicGame(const std::string& wineVersion)
{
    return "{\n  \"StarCraft\": {\n    \"autoInstallDxvk\": true,\n    \"enableEsync\": true,\n"
           "    \"winePrefix\": \"$HOME/Games/Heroic/Prefixes/default/StarCraft\",\n"
           + wineVersion + "    \"wrapperOptions\": []\n  },\n  \"version\": \"v0\",\n  \"explicit\": true\n}\n";
}

std::string heroicWine(const std::string& bin, const std::string& name, const std::string& type)
{
    return "    \"wineVersion\": {\n      \"bin\": \"" + bin + "\",\n      \"name\": \"" + name
           + "\",\n      \"type\": \"" + type + "\"\n    },\n";
}

TEST_F(RecordedWineTest, Heroic)
{
    const std::string game = "$HOME/.config/heroic/GamesConfig/StarCraft.json";
    const std::string config = "$HOME/.config/heroic/config.json";
    const std::string tools = "$HOME/.config/heroic/tools/";
    const std::string defaults =
        "{\n  \"defaultSettings\": {\n    \"defaultWinePrefix\": \"$HOME/Games/Heroic/Prefixes/default\",\n"
        "    \"winePrefix\": \"$HOME/.config/heroic/Prefixes/default\",\n"
        "    \"wineVersion\": {\n      \"bin\": \"/usr/bin/wine\",\n"
        "      \"name\": \"Wine Default - wine-9.0\",\n      \"type\": \"wine\",\n"
        "      \"wineserver\": \"/usr/bin/wineserver\"\n    }\n  },\n  \"version\": \"v0\"\n}\n";
    const std::vector<HomeCase> cases = {
        {"a Wine build",
         {{game,
           heroicGame(heroicWine(tools + "wine/Wine-GE-Proton8-26/bin/wine", "Wine - Wine-GE-Proton8-26", "wine"))}},
         "Heroic: Wine - Wine-GE-Proton8-26 -> " + tools + "wine/Wine-GE-Proton8-26/bin/wine"},
        {"a Proton build",
         {{game, heroicGame(heroicWine(tools + "proton/GE-Proton9-20/proton", "Proton - GE-Proton9-20", "proton"))}},
         "Heroic: Proton - GE-Proton9-20 -> " + tools + "proton/GE-Proton9-20/files/bin/wine"},
        {"an older Proton build of Steam's",
         {{game, heroicGame(heroicWine("$HOME/.steam/steam/steamapps/common/Proton 7.0/proton", "Proton - Proton 7.0",
                                       "proton"))},
          {"$HOME/.steam/steam/steamapps/common/Proton 7.0/dist/", ""}},
         "Heroic: Proton - Proton 7.0 -> $HOME/.steam/steam/steamapps/common/Proton 7.0/dist/bin/wine"},
        {"the system's",
         {{game, heroicGame(heroicWine("/usr/bin/wine", "Wine - wine-9.0", "wine"))}},
         "Heroic: Wine - wine-9.0 -> /usr/bin/wine"},
        {"the default",
         {{game, heroicGame("")}, {config, defaults}},
         "Heroic: Wine Default - wine-9.0 -> /usr/bin/wine"},
        {"no default", {{game, heroicGame("")}}, "nothing"},
        {"a default not found",
         {{game, heroicGame(heroicWine("", "Default Wine - Not Found", "wine"))}, {config, defaults}},
         "nothing"},
        {"CrossOver", {{game, heroicGame(heroicWine("/opt/cxoffice/bin/wine", "CrossOver", "crossover"))}}, "nothing"},
        {"a relative program", {{game, heroicGame(heroicWine("bin/wine", "Wine", "wine"))}}, "nothing"},
        {"a NUL", {{game, heroicGame(heroicWine("/usr/bin/wine\\u0000x", "Wine", "wine"))}}, "nothing"},
    };
    check(cases, "$HOME/Games/Heroic/Prefixes/default/StarCraft", where());
}

TEST_F(RecordedWineTest, PlayOnLinux)
{
    const std::string cfg = "$HOME/.PlayOnLinux/wineprefix/StarCraft/playonlinux.cfg";
    const std::vector<HomeCase> cases = {
        {"a 32-bit build",
         {{cfg, "ARCH=x86\nVERSION=4.0.3\n"}, {"$HOME/.PlayOnLinux/wine/linux-x86/4.0.3/bin/wine", ""}},
         "PlayOnLinux: 4.0.3 -> $HOME/.PlayOnLinux/wine/linux-x86/4.0.3/bin/wine"},
        {"a 64-bit build, missing",
         {{cfg, "VERSION=7.0-staging\nARCH=amd64\n"}},
         "PlayOnLinux: 7.0-staging -> $HOME/.PlayOnLinux/wine/linux-amd64/7.0-staging/bin/wine"},
        {"no version", {{cfg, "ARCH=x86\n"}}, "PlayOnLinux: system -> wine from PATH"},
        {"an empty version", {{cfg, "ARCH=x86\nVERSION=\n"}}, "PlayOnLinux: system -> wine from PATH"},
        {"no playonlinux.cfg", {}, "PlayOnLinux: system -> wine from PATH"},
        {"no ARCH", {{cfg, "VERSION=4.0.3\n"}}, "nothing"},
        {"ARCH of a Mac", {{cfg, "ARCH=x86on64\nVERSION=4.0.3\n"}}, "nothing"},
        {"two versions", {{cfg, "ARCH=x86\nVERSION=4.0.3\nVERSION=5.0\n"}}, "nothing"},
        {"a path for a version", {{cfg, "ARCH=x86\nVERSION=../../../../usr\n"}}, "nothing"},
        {"a NUL", {{cfg, std::string("ARCH=x86\nVERSION=4.0\0\n", 22)}}, "nothing"},
    };
    check(cases, "$HOME/.PlayOnLinux/wineprefix/StarCraft", where());
}

// The first launcher of a prefix that records a Wine gives it; a launcher before it that records
// none gives none. The lookup by folder finds it through a symbolic link too.
TEST_F(RecordedWineTest, TheFirstLauncherThatRecordsOneAndTheLookupByFolder)
{
    const fs::path prefix = home() / ".PlayOnLinux/wineprefix/StarCraft";
    makeWinePrefix(prefix, "win32", GameInstall::Installed);
    writeFile(home() / ".config/lutris/games/sc.yml",
              "game:\n  prefix: " + prefix.string() + "\nwine:\n  version: ge-proton\n");
    writeFile(prefix / "playonlinux.cfg", "ARCH=x86\nVERSION=4.0.3\n");
    writeFile(home() / ".config/lutris/games/other.yml",
              "game:\n  prefix: " + prefix.string() + "\nwine:\n  version: lutris-7.2\n");
    LauncherHome place = where();
    place.winePrefixVariable = prefix;
    const std::vector<FoundPrefix> found = discoverPrefixes(place).prefixes;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].keptBy, (std::vector<std::string>{"$WINEPREFIX", "Lutris", "PlayOnLinux"}));
    EXPECT_EQ(describe(found[0].wine),
              inHome("Lutris: lutris-7.2 -> $HOME/.local/share/lutris/runners/wine/lutris-7.2/bin/wine"));

    fs::remove(home() / ".config/lutris/games/other.yml");
    fs::create_directory_symlink(prefix, folder / "link");
    EXPECT_EQ(describe(recordedWineOf(folder / "link", place).wine),
              inHome("PlayOnLinux: 4.0.3 -> $HOME/.PlayOnLinux/wine/linux-x86/4.0.3/bin/wine"));
    EXPECT_EQ(describe(recordedWineOf(folder, place).wine), "nothing");
}

// Each file that names a Wine is read up to the largest size its reader takes, and not at all
// above it.
TEST_F(RecordedWineTest, FilesAreReadUpToTheirLargestSize)
{
    const struct {
        const char* launcher;
        std::string prefix;
        std::string file;
        std::string text;
        std::size_t largest;
        std::string padding; // repeated, then cut, up to the size
        std::string wine;
    } cases[] = {
        {"Lutris runner", "$HOME/g", "$HOME/.config/lutris/runners/wine.yml", "wine:\n  version: lutris-7.2\n#",
         launcher_files::kLargestLauncherYaml, "x",
         "Lutris: lutris-7.2 -> $HOME/.local/share/lutris/runners/wine/lutris-7.2/bin/wine"},
        {"Bottles", "$HOME/.local/share/bottles/bottles/b", "$HOME/.local/share/bottles/bottles/b/bottle.yml",
         "Runner: sys-wine-9.0\n#", launcher_files::kLargestLauncherYaml, "x",
         "Bottles: sys-wine-9.0 -> wine from PATH"},
        {"Steam", "$HOME/.local/share/Steam/steamapps/compatdata/1",
         "$HOME/.local/share/Steam/steamapps/compatdata/1/config_info", "9.0-203\n/P/files/share/fonts/\n",
         launcher_files::kLargestLauncherText, "0\n", "Steam: P -> /P/files/bin/wine"},
        {"PlayOnLinux", "$HOME/.PlayOnLinux/wineprefix/p", "$HOME/.PlayOnLinux/wineprefix/p/playonlinux.cfg",
         "ARCH=x86\nVERSION=4.0\n", launcher_files::kLargestLauncherText, "X=\n",
         "PlayOnLinux: 4.0 -> $HOME/.PlayOnLinux/wine/linux-x86/4.0/bin/wine"},
    };
    for (const auto& c : cases) {
        for (const std::size_t size : {c.largest, c.largest + 1}) {
            SCOPED_TRACE(std::string(c.launcher) + ", " + std::to_string(size) + " bytes");
            fs::remove_all(home());
            const fs::path prefix = inHome(c.prefix);
            makeWinePrefix(prefix.parent_path().filename() == "compatdata" ? prefix / "pfx" : prefix, "win32",
                           GameInstall::None);
            writeFile(inHome("$HOME/.config/lutris/games/g.yml"), inHome("game:\n  prefix: $HOME/g\n"));
            std::string text = inHome(c.text);
            while (text.size() < size)
                text += c.padding;
            text.resize(size);
            writeFile(inHome(c.file), text);
            EXPECT_EQ(wineFound(prefix, where()), size == c.largest ? inHome(c.wine) : "nothing");
        }
    }
}

} // namespace

#endif
