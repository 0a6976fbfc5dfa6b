/*
 * Checks how Wine prefixes are found: the readers that take paths out of YAML, VDF and JSON
 * launcher files, the inspection of a prefix's system.reg, and the search and decision built on
 * them. The reader tests pass text straight in and compare the strings that come back. The fixture
 * tests lay out homes in a scratch folder, run discoverPrefixes or decidePrefix over them, and
 * compare paths, launcher names, architecture and the game flag. Order counts in these
 * comparisons, so a change in search order fails them as surely as a missing prefix.
 */
#ifndef _WIN32

// Finding the game's prefix among those the launchers keep, in homes crafted as files.
#include "game/wine/prefixes/prefix_discovery.h"

#include "game/wine/prefixes/launcher_json.h"
#include "game/wine/prefixes/launcher_yaml.h"
#include "game/wine/prefixes/prefix_choice.h"
#include "game/wine/prefixes/steam_vdf.h"

#include "support/scratch_folder.h"
#include "support/wine_prefixes.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::tests;
namespace fs = std::filesystem;
using quorvane::tests::writeFile;

namespace {

// Bytes that are no text of any launcher: the same every run.
std::string noise(std::size_t size)
{
    std::string bytes;
    // An unsigned 32-bit state wraps on overflow by definition, so the sequence does not depend on
    // the platform.
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245 + 12345;
        // Takes bits 16 to 23 of the state. The low bits of such a generator repeat after short
        // periods, the lowest one simply alternating.
        bytes += static_cast<char>(state >> 16);
    }
    return bytes;
}

// The start of a Linux program file.
const std::string kProgramStart("\x7f\x45LF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0", 20);

std::string repeated(std::string_view piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The value of "prefix:" in the "game:" mapping of a Lutris game configuration.
std::optional<std::string> gamePrefix(std::string_view yaml)
{
    // One path is asked for, so its answer is entry 0. This relies on the reader returning an
    // entry even for a path that is not there, as with the empty text below.
    return launcher_files::yamlScalarsAt(yaml, {{"game", "prefix"}})[0];
}

// Several rows mark the edge of a rule. A # after a space opens a comment, but in /g/sc#2 it
// belongs to the value. A plain value folded over two lines is joined with one space, while a
// backslash at the line end inside double quotes joins without any, so "/g/very" and "long/sc"
// give /g/verylong/sc.
TEST(LutrisGameConfig, ThePrefixOfTheGameMappingAsYamlWritesIt)
{
    const struct {
        const char* name;
        const char* yaml;
        // No value means there is no usable prefix, whether the key is missing, null, in another
        // section or in broken text. The expected text ending in A is split into two literals
        // because C++ would read \xa9 followed by A as one hex escape.
        std::optional<std::string> prefix;
    } cases[] = {
        {"plain", "game:\n  exe: /g/sc/drive_c/sc.exe\n  prefix: /g/sc\nsystem: {}\nwine:\n  version: lutris-7.2\n",
         "/g/sc"},
        {"comments and blank lines", "# made by hand\ngame:   # the game\n\n  # where\n  prefix: /g/sc # its prefix\n",
         "/g/sc"},
        {"a # inside a word stays", "game:\n  prefix: /g/sc#2\n", "/g/sc#2"},
        {"double quotes, escapes", "game:\n  prefix: \"/g/Star \\\"Craft\\\" \\u00e9\\x41\"\n",
         "/g/Star \"Craft\" \xc3\xa9"
         "A"},
        {"single quotes", "game:\n  prefix: '/g/it''s # not a comment'\n", "/g/it's # not a comment"},
        {"quoted key", "game:\n  \"prefix\": /g/sc\n", "/g/sc"},
        {"tilde and spaces", "game:\n    prefix:    ~/Games/star craft   \n", "~/Games/star craft"},
        {"CR LF and a byte order mark", "\xEF\xBB\xBFgame:\r\n  prefix: /g/sc\r\n", "/g/sc"},
        {"long plain value folded onto the next line",
         "game:\n  prefix: /home/player/Games/a folder name long enough that the dumper\n    breaks it\n  exe: x\n",
         "/home/player/Games/a folder name long enough that the dumper breaks it"},
        {"double-quoted value over two lines", "game:\n  prefix: \"/g/very\\\n    long/sc\"\n", "/g/verylong/sc"},
        {"value on the next line", "game:\n  prefix:\n    /g/sc\n", "/g/sc"},
        {"prefix of another section", "wine:\n  prefix: /g/wrong\ngame:\n  exe: x\n", std::nullopt},
        {"nested deeper", "game:\n  launch_configs:\n    prefix: /g/wrong\n  prefix: /g/right\n", "/g/right"},
        {"game section ends", "game:\n  exe: x\nsystem:\n  prefix: /g/wrong\n", std::nullopt},
        {"null", "game:\n  prefix: ~\n", std::nullopt},
        {"empty", "game:\n  prefix:\n  exe: x\n", std::nullopt},
        {"unterminated quote", "game:\n  prefix: \"/g/sc\n", std::nullopt},
        {"no game", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gamePrefix(c.yaml), c.prefix);
    }
}

// Files that are broken, hostile or of another shape give nothing, and deep nesting costs no
// stack: a deep part is refused, while the nesting a launcher might write is read.
TEST(LutrisGameConfig, HostileText)
{
    // Valid by itself, so a row that appends to it and expects nothing shows that a later error
    // discards a prefix that was already read.
    const std::string game = "game:\n  prefix: /g/sc\n";
    std::string deepMappings;
    // Line i is indented by i spaces, which makes each "a:" the child of the one before. The 200
    // lines take 19900 spaces and 600 other characters.
    for (std::size_t i = 0; i < 200; ++i)
        deepMappings += std::string(i, ' ') + "a:\n";
    const struct {
        const char* name;
        // A std::string, since the program start contains zero bytes at which a C string would
        // end.
        std::string yaml;
        std::optional<std::string> prefix;
    } cases[] = {
        {"noise", noise(64 << 10), std::nullopt},
        {"binary", kProgramStart + game, std::nullopt},
        {"game is a list", "game:\n  - prefix: /g/sc\n", std::nullopt},
        {"game is a scalar", "game: /g/sc\n", std::nullopt},
        {"prefix is a list", "game:\n  prefix: [/g/sc]\n", std::nullopt},
        {"prefix is a mapping", "game:\n  prefix:\n    path: /g/sc\n", std::nullopt},
        {"a list at the top", "- " + game, std::nullopt},
        {"a tab for indentation", "game:\n\tprefix: /g/sc\n", std::nullopt},
        {"a quote left open after the prefix", game + "  exe: \"x\n", std::nullopt},
        {"brackets nested 100000 deep", game + "x: " + repeated("[", 100000) + repeated("]", 100000) + "\n",
         std::nullopt},
        {"brackets left open", game + "x: " + repeated("{a: ", 100000), std::nullopt},
        {"lists nested 100000 deep on one line", game + "x:\n" + repeated("- ", 100000) + "y\n", std::nullopt},
        {"mappings nested 200 deep", game + deepMappings, std::nullopt},
        {"brackets nested 50 deep are read", game + "x: " + repeated("[", 50) + repeated("]", 50) + "\n", "/g/sc"},
        {"lists nested 20 deep are read", game + "x:\n" + repeated("- ", 20) + "y\n", "/g/sc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gamePrefix(c.yaml), c.prefix);
    }
    // Up to the largest size read.
    const std::string comment = "#" + std::string(launcher_files::kLargestLauncherYaml - game.size() - 2, 'x') + "\n";
    // The comment is one #, the x's and a line end, together kLargestLauncherYaml minus
    // game.size() bytes, so the whole text is exactly at the limit.
    EXPECT_EQ(gamePrefix(game + comment), "/g/sc");
    // One more # is still part of a valid comment, so the single extra byte is what makes the
    // reader refuse.
    EXPECT_EQ(gamePrefix(game + "#" + comment), std::nullopt);
}

TEST(SteamLibraryList, EveryPathOfBothFormats)
{
    // In this format each numbered block has a "path" key. The label whose value is the word path
    // is a trap: a reader matching words without telling keys from values would return a wrong
    // folder. The raw string keeps \" as an escape for the reader to undo.
    const std::string current = R"("libraryfolders"
{
	"0"
	{
		"path"		"/home/player/.local/share/Steam"
		"label"		""
		"apps"
		{
			"228980"		"178782592"
		}
	}
	// a second disk
	"1"
	{
		"path"		"/mnt/games/Steam \"Library\""
		"label"		"path"
	}
}
)";
    EXPECT_EQ(launcher_files::steamLibraryFolders(current),
              (std::vector<std::string>{"/home/player/.local/share/Steam", "/mnt/games/Steam \"Library\""}));
    // Here a numbered key holds the path itself, without a block. The statistics keys have the
    // same shape but are not numbers, so their values must not be taken for folders.
    const std::string older = "\"LibraryFolders\"\r\n{\r\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\r\n"
                              "\t\"ContentStatsID\"\t\t\"-123\"\r\n\t\"1\"\t\t\"/media/disk/SteamLibrary\"\r\n}\r\n";
    EXPECT_EQ(launcher_files::steamLibraryFolders(older), (std::vector<std::string>{"/media/disk/SteamLibrary"}));
    EXPECT_TRUE(launcher_files::steamLibraryFolders("\"libraryfolders\" { \"0\" {").empty());
}

// Garbage gives no folder, and nesting costs no stack however deep it goes.
TEST(SteamLibraryList, HostileText)
{
    // This reader is more lenient than the YAML one. Stray closing braces are passed over, and a
    // path 100000 blocks down is still found even though no libraryfolders block surrounds it. A
    // string inside a block that stands where the path's value belongs does not count.
    const struct {
        const char* name;
        std::string vdf;
        std::vector<std::string> folders;
    } cases[] = {
        {"noise", noise(64 << 10), {}},
        {"binary", kProgramStart, {}},
        {"path without a value", "\"libraryfolders\" { \"0\" { \"path\"", {}},
        {"path is a block", "\"libraryfolders\" { \"0\" { \"path\" { \"a\" \"/x\" } } }", {}},
        {"more blocks closed than opened", "} } } \"libraryfolders\" { \"0\" { \"path\" \"/x\" } }", {"/x"}},
        {"blocks nested 100000 deep",
         repeated("\"a\" { ", 100000) + "\"path\" \"/x\"" + repeated(" }", 100000),
         {"/x"}},
        {"blocks left open", repeated("{", 1 << 20), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(launcher_files::steamLibraryFolders(c.vdf), c.folders);
    }
}

TEST(HeroicSettings, WinePrefixAtAnyDepth)
{
    const std::string gameConfig = R"({
  "StarCraft": {
    "autoInstallDxvk": true,
    "winePrefix": "/home/player/Games/Heroic/Prefixes/default/StarCraft \u00e9\/x",
    "wineVersion": { "bin": "/usr/bin/wine", "name": "Wine - wine", "type": "wine" },
    "note": "winePrefix"
  },
  "winePrefix": 7,
  "version": "v0"
})";
    EXPECT_EQ(launcher_files::jsonStringsNamed(gameConfig, "winePrefix"),
              (std::vector<std::string>{"/home/player/Games/Heroic/Prefixes/default/StarCraft \xc3\xa9/x"}));
    EXPECT_TRUE(launcher_files::jsonStringsNamed("{\"winePrefix\": \"cut", "winePrefix").empty());
}

// Every match in the order of the text; many members or deep nesting cost no more than their
// length; a text that is not all JSON gives nothing.
TEST(HeroicSettings, EveryMatchInTextOrderAndNothingFromBrokenText)
{
    // Each member ends in a comma and a space so that the winePrefix member can follow directly.
    // Comparing every new name with all earlier ones would take about 20 billion comparisons for
    // 200000 members.
    std::string manyMembers;
    for (int i = 0; i < 200000; ++i)
        manyMembers += "\"k" + std::to_string(i) + "\": 0, ";
    const struct {
        const char* name;
        std::string json;
        // In text order the first row gives /b, /a, /c; a parser that sorts members by name would
        // visit alpha before zeta and give /a, /c, /b.
        std::vector<std::string> prefixes;
    } cases[] = {
        {"in text order, not by name",
         R"({"zeta": {"winePrefix": "/b"}, "alpha": [{"winePrefix": "/a"}, {"x": {"winePrefix": "/c"}}]})",
         {"/b", "/a", "/c"}},
        {"values of other types",
         R"({"winePrefix": ["/a"], "x": {"winePrefix": {"/b": 1}}, "y": {"winePrefix": null}})",
         {}},
        {"200000 members", "{" + manyMembers + "\"winePrefix\": \"/a\"}", {"/a"}},
        {"objects nested 100000 deep",
         repeated(R"({"a": )", 100000) + R"({"winePrefix": "/a"})" + repeated("}", 100000),
         {"/a"}},
        {"arrays left open", repeated("[", 1 << 20), {}},
        {"cut short after a match", R"({"winePrefix": "/a", "b": )", {}},
        {"something after the text", R"({"winePrefix": "/a"} x)", {}},
        {"noise", noise(64 << 10), {}},
        {"binary", kProgramStart, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(launcher_files::jsonStringsNamed(c.json, "winePrefix"), c.prefixes);
    }
}

class PrefixContentsTest : public ScratchFolder {};

TEST_F(PrefixContentsTest, TheGameIsWhereRunLooksForIt)
{
    // Four backslashes in the source are two in the file, the way Wine's registry files write one
    // backslash.
    const std::string machine = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n";
    // The same text counts as the game in a win32 prefix and not in a win64 one, where a 32-bit
    // program's view of Software lies under Wow6432Node.
    const std::string key32 = "\n[Software\\\\Blizzard Entertainment\\\\Starcraft] 1\n\"Program\"=\"C:\\\\sc.exe\"\n";
    const std::string key64 =
        "\n[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\Starcraft] 1\n\"Program\"=\"C:\\\\sc.exe\"\n";
    const struct {
        const char* name;
        // No value means no system.reg is written. The folder then is no prefix at all, unlike one
        // whose system.reg is in a wrong format, which is a prefix of unknown architecture.
        std::optional<std::string> system;
        PrefixContents expected;
    } cases[] = {
        {"win32", machine + "\n#arch=win32\n" + key32, {true, "win32", true}},
        {"win64, 32-bit view", machine + "\n#arch=win64\n" + key64, {true, "win64", true}},
        {"win64, 64-bit key only", machine + "\n#arch=win64\n" + key32, {true, "win64", false}},
        {"no #arch is win32", machine + key32, {true, "win32", true}},
        {"Windows line ends",
         "WINE REGISTRY Version 2\r\n\r\n#arch=win32\r\n\r\n[Software\\\\Blizzard Entertainment\\\\Starcraft] 1\r\n\"Program\"=\"x\"\r\n",
         {true, "win32", true}},
        {"key that Run left empty",
         machine + "\n#arch=win32\n\n[Software\\\\Blizzard Entertainment\\\\Starcraft] 1\n",
         {true, "win32", false}},
        {"not a registry file", std::string("REGEDIT4\n"), {true, "", false}},
        {"no system.reg", std::nullopt, {false, "", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the folder name, so it must be unique and free of slashes; a
        // repeated name would find the earlier case's system.reg still there.
        const fs::path prefix = folder / c.name;
        fs::create_directories(prefix);
        if (c.system)
            writeFile(prefix / "system.reg", *c.system);
        const PrefixContents contents = inspectPrefix(prefix);
        EXPECT_EQ(contents.isPrefix, c.expected.isPrefix);
        EXPECT_EQ(contents.arch, c.expected.arch);
        EXPECT_EQ(contents.holdsGame, c.expected.holdsGame);
    }

    // Far beyond any prefix's (a sparse file larger than memory): not read, and nothing aborts.
    const fs::path huge = folder / "huge";
    fs::create_directories(huge);
    // The start of the file is a complete win32 registry with the game in it, so an empty
    // architecture below can come only from the size.
    writeFile(huge / "system.reg", machine + "\n#arch=win32\n" + key32);
    // Growing the file to 6 GiB leaves a hole that takes almost no disk space. The shift is done
    // in uintmax_t because 6 << 30 does not fit an int.
    fs::resize_file(huge / "system.reg", std::uintmax_t{6} << 30);
    const PrefixContents contents = inspectPrefix(huge);
    EXPECT_TRUE(contents.isPrefix);
    EXPECT_EQ(contents.arch, "");
    EXPECT_FALSE(contents.holdsGame);
}

// Homes live under the scratch folder, and results are reduced to rows so that a whole search can
// be compared in one expectation.
class DiscoveryTest : public ScratchFolder {
protected:
    fs::path home() const { return folder / "home"; }
    // With the optional fields unset, the search uses .config and .local/share under home() and no
    // $WINEPREFIX. A test that needs one sets it on its own copy.
    LauncherHome where() const { return {home(), std::nullopt, std::nullopt, std::nullopt}; }

    struct Row {
        fs::path path;
        // The names of those that led to this folder, in the order they were met; one folder can
        // have several.
        std::vector<std::string> keptBy;
        std::string arch;
        bool holdsGame;
        bool operator==(const Row&) const = default;
    };
    static std::vector<Row> rows(const std::vector<FoundPrefix>& found)
    {
        std::vector<Row> out;
        for (const FoundPrefix& prefix : found)
            out.push_back({prefix.path, prefix.keptBy, prefix.arch, prefix.holdsGame});
        return out;
    }
    // GoogleTest finds this by argument-dependent lookup, which also covers friends of the class
    // that Row is nested in. Without it a failed comparison would print rows as raw bytes.
    friend void PrintTo(const Row& row, std::ostream* out)
    {
        *out << row.path << " [";
        for (const std::string& who : row.keptBy)
            *out << who << ";";
        *out << "] " << row.arch << (row.holdsGame ? " game" : " no game");
    }
};

// Every launcher's layout in one home; each folder is listed once, in a fixed order.
TEST_F(DiscoveryTest, EveryLauncherLayoutOfOneHome)
{
    const fs::path h = home();
    makeWinePrefix(h / ".wine", "win64", GameInstall::None);

    makeWinePrefix(h / "Games/starcraft", "win32", GameInstall::Installed);
    // The ~ must become the home passed to the search, not the home of whoever runs the test.
    writeFile(
        h / ".config/lutris/games/starcraft-1700000000.yml",
        "game:\n  exe: drive_c/StarCraft/StarCraft.exe\n  prefix: ~/Games/starcraft\nwine:\n  version: wine-ge\n");
    makeWinePrefix(h / "Games/other game", "win64", GameInstall::None);
    // The path is written with a trailing slash, but the expected row has none. Paths with and
    // without it compare unequal, so the search has to normalise it.
    writeFile(h / ".local/share/lutris/games/other.yml",
              "game:\n  prefix: \"" + (h / "Games/other game/").string() + "\"\n");
    // This folder is not created, so it must not be listed; neither must the native game below,
    // which names no prefix.
    writeFile(h / ".local/share/lutris/games/not-made-yet.yml",
              "game:\n  prefix: " + (h / "Games/later").string() + "\n");
    writeFile(h / ".local/share/lutris/games/native.yml", "game:\n  exe: /usr/games/x\n");

    const fs::path flatpakLutris = h / ".var/app/net.lutris.Lutris";
    makeWinePrefix(h / "Games/sc-flatpak", "win64", GameInstall::Installed);
    writeFile(flatpakLutris / "data/lutris/games/sc.yml",
              "game:\n  prefix: " + (h / "Games/sc-flatpak").string() + "\n");

    makeWinePrefix(h / ".local/share/bottles/bottles/Gaming", "win64", GameInstall::EmptyKey);
    // A folder without system.reg in a launcher's own place is passed over.
    fs::create_directories(h / ".local/share/bottles/bottles/Broken");
    makeWinePrefix(h / ".var/app/com.usebottles.bottles/data/bottles/bottles/Flat", "win64", GameInstall::None);

    // Steam: its own folder, reached through ~/.steam/steam as well, and a second library.
    const fs::path steam = h / ".local/share/Steam";
    const fs::path library = folder / "disk/SteamLibrary";
    writeFile(steam / "steamapps/libraryfolders.vdf", "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\""
                                                          + steam.string() + "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\""
                                                          + library.string() + "\"\n\t}\n}\n");
    makeWinePrefix(steam / "steamapps/compatdata/228980/pfx", "win64", GameInstall::None);
    makeWinePrefix(library / "steamapps/compatdata/2853961/pfx", "win64", GameInstall::Installed);
    // A game's folder without a pfx inside gives no row.
    fs::create_directories(library / "steamapps/compatdata/0");
    fs::create_directories(h / ".steam");
    // The link's target is relative to .steam, so it leads to the same folder as the direct path.
    // If the two were not recognised as one, the 228980 prefix would be listed twice.
    fs::create_directory_symlink("../.local/share/Steam", h / ".steam/steam");
    // Flatpak Steam keeps its home in its own folder: the library it names under the home is there.
    const fs::path flatpakSteam = h / ".var/app/com.valvesoftware.Steam";
    // Both names must be moved from the home into the Flatpak's folder. Taken literally, "0" would
    // lead to the ordinary Steam folder and add "Steam (Flatpak)" to its 228980 row, and "1" would
    // lead to a folder that does not exist.
    writeFile(flatpakSteam / ".local/share/Steam/steamapps/libraryfolders.vdf",
              "\"libraryfolders\" { \"0\" { \"path\" \"" + (h / ".local/share/Steam").string()
                  + "\" } "
                    "\"1\" { \"path\" \""
                  + (h / "SandboxLibrary").string() + "\" } }");
    makeWinePrefix(flatpakSteam / "SandboxLibrary/steamapps/compatdata/1/pfx", "win32", GameInstall::None);

    // Heroic: a prefix named by a game's settings, in Proton's layout, and its default folder.
    writeFile(h / ".config/heroic/GamesConfig/Sc.json",
              "{\"Sc\": {\"winePrefix\": \"" + (h / "Games/Heroic/Prefixes/default/Sc").string() + "\"}}");
    // The settings name the folder Sc, but the prefix is its pfx subfolder, and that is the path
    // expected. The default folder contains Sc too, which must not add a second row.
    makeWinePrefix(h / "Games/Heroic/Prefixes/default/Sc/pfx", "win64", GameInstall::None);
    // No settings file names this one; it is found by listing the default folder.
    makeWinePrefix(h / "Games/Heroic/Prefixes/default/Other", "win64", GameInstall::None);

    makeWinePrefix(h / ".PlayOnLinux/wineprefix/StarCraft", "", GameInstall::None);

    LauncherHome place = where();
    // Lutris names this folder as well, so one row carries both names, and it comes first because
    // the variable is looked at before the launchers.
    place.winePrefixVariable = h / "Games/starcraft";
    // The order is $WINEPREFIX, ~/.wine, Lutris, Bottles, Steam, Heroic, PlayOnLinux, with a
    // Flatpak's finds after those of the ordinary install.
    const std::vector<Row> expected = {
        {h / "Games/starcraft", {"$WINEPREFIX", "Lutris"}, "win32", true},
        {h / ".wine", {"Wine"}, "win64", false},
        {h / "Games/other game", {"Lutris"}, "win64", false},
        {h / "Games/sc-flatpak", {"Lutris (Flatpak)"}, "win64", true},
        {h / ".local/share/bottles/bottles/Gaming", {"Bottles"}, "win64", false},
        {h / ".var/app/com.usebottles.bottles/data/bottles/bottles/Flat", {"Bottles (Flatpak)"}, "win64", false},
        {steam / "steamapps/compatdata/228980/pfx", {"Steam"}, "win64", false},
        {library / "steamapps/compatdata/2853961/pfx", {"Steam"}, "win64", true},
        {flatpakSteam / "SandboxLibrary/steamapps/compatdata/1/pfx", {"Steam (Flatpak)"}, "win32", false},
        {h / "Games/Heroic/Prefixes/default/Sc/pfx", {"Heroic"}, "win64", false},
        {h / "Games/Heroic/Prefixes/default/Other", {"Heroic"}, "win64", false},
        {h / ".PlayOnLinux/wineprefix/StarCraft", {"PlayOnLinux"}, "win32", false},
    };
    EXPECT_EQ(rows(discoverPrefixes(place).prefixes), expected);
}

TEST_F(DiscoveryTest, XdgFoldersAndAnEmptyHome)
{
    // Nothing has been put under home() yet, so missing launcher folders must simply give an empty
    // list.
    EXPECT_TRUE(discoverPrefixes(where()).prefixes.empty());

    LauncherHome place = where();
    place.configHome = folder / "config";
    place.dataHome = folder / "data";
    makeWinePrefix(folder / "p1", "win32", GameInstall::Installed);
    makeWinePrefix(folder / "p2", "win32", GameInstall::None);
    writeFile(folder / "config/lutris/games/a.yml", "game:\n  prefix: " + (folder / "p1").string() + "\n");
    makeWinePrefix(folder / "data/bottles/bottles/b", "win64", GameInstall::None);
    // A relative $WINEPREFIX is taken against the current folder, as Wine takes it.
    fs::current_path(folder);
    // The result is expected as an absolute path, folder / "p2", so the current folder has to be
    // set before the search runs.
    place.winePrefixVariable = "p2";
    EXPECT_EQ(rows(discoverPrefixes(place).prefixes),
              (std::vector<Row>{
                  {folder / "p2", {"$WINEPREFIX"}, "win32", false},
                  {folder / "p1", {"Lutris"}, "win32", true},
                  {folder / "data/bottles/bottles/b", {"Bottles"}, "win64", false},
              }));
    // The current folder belongs to the whole process; leaving the scratch folder keeps later
    // tests from starting inside it.
    fs::current_path(fs::temp_directory_path());
}

// A launcher's file is read up to the largest size its reader takes, and not at all above it.
TEST_F(DiscoveryTest, FilesAreReadUpToTheirLargestSize)
{
    const fs::path prefix = folder / "prefix";
    makeWinePrefix(prefix, "win32", GameInstall::None);
    // The same folder also serves as a Steam library, so one path can be written into all three
    // kinds of file.
    makeWinePrefix(prefix / "steamapps/compatdata/1/pfx", "win32", GameInstall::None);
    const struct {
        const char* launcher;
        const char* file;
        std::string text;
        std::size_t largest;
        // The padding must leave the text valid: x lengthens the YAML comment opened by the final
        // #, and spaces may follow a finished VDF or JSON text.
        char padding;
        fs::path found;
    } cases[] = {
        {"Lutris", ".config/lutris/games/sc.yml", "game:\n  prefix: " + prefix.string() + "\n#",
         launcher_files::kLargestLauncherYaml, 'x', prefix},
        {"Steam", ".local/share/Steam/steamapps/libraryfolders.vdf",
         "\"libraryfolders\" { \"1\" { \"path\" \"" + prefix.string() + "\" } }", launcher_files::kLargestSteamVdf, ' ',
         prefix / "steamapps/compatdata/1/pfx"},
        {"Heroic", ".config/heroic/GamesConfig/sc.json", "{\"sc\": {\"winePrefix\": \"" + prefix.string() + "\"}}",
         launcher_files::kLargestLauncherJson, ' ', prefix},
    };
    for (const auto& c : cases) {
        for (const std::size_t size : {c.largest, c.largest + 1}) {
            SCOPED_TRACE(std::string(c.launcher) + ", " + std::to_string(size) + " bytes");
            // Clearing the home drops the previous round's file, which could otherwise supply the
            // prefix this round expects to be missing.
            fs::remove_all(home());
            fs::create_directories(home() / ".local/share/Steam");
            // The text must be shorter than the limit, or the unsigned subtraction would wrap
            // around.
            writeFile(home() / c.file, c.text + std::string(size - c.text.size(), c.padding));
            std::vector<fs::path> found;
            for (const FoundPrefix& prefixFound : discoverPrefixes(where()).prefixes)
                if (prefixFound.keptBy == std::vector<std::string>{c.launcher})
                    found.push_back(prefixFound.path);
            EXPECT_EQ(found, size == c.largest ? std::vector<fs::path>{c.found} : std::vector<fs::path>{});
        }
    }
}

// The remembered pick holds one path: a file far larger (a sparse one larger than memory) is not
// read, and the player is asked again.
TEST_F(DiscoveryTest, AHugeRememberedPickIsNotRead)
{
    for (const char* game : {"Games/one", "Games/two"}) {
        tests::makeWinePrefix(home() / game, "win32", tests::GameInstall::Installed);
        // Adding 6 skips "Games/", so the files are named one.yml and two.yml.
        writeFile(home() / (std::string(".config/lutris/games/") + (game + 6) + ".yml"),
                  "game:\n  prefix: " + (home() / game).string() + "\n");
    }
    const fs::path settings = folder / "settings";
    fs::create_directories(settings);
    writeFile(rememberedPrefixFile(settings), (home() / "Games/one").string() + "\n");
    // Two prefixes hold the game, so getting Games/one without a question shows that the
    // remembered file was read.
    EXPECT_EQ(decidePrefix(std::nullopt, where(), settings).prefix, home() / "Games/one");
    // The path is still at the start of the file, now 3 GiB long, so reading just the beginning
    // would wrongly bring back the old pick.
    fs::resize_file(rememberedPrefixFile(settings), std::uintmax_t{3} << 30);
    const PrefixDecision decision = decidePrefix(std::nullopt, where(), settings);
    EXPECT_TRUE(decision.playerMustPick());
    EXPECT_EQ(decision.choices.size(), 2u);
}

} // namespace

#endif
