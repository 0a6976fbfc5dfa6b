#ifndef _WIN32

// The launchers' files that name the Wine of a prefix, written here as each launcher writes them.
#include "game/wine/launcher_json.h"
#include "game/wine/launcher_text.h"
#include "game/wine/launcher_yaml.h"
#include "game/wine/steam_vdf.h"

#include <gtest/gtest.h>

using namespace quorvane;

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

} // namespace

#endif
