/*
 * Tests TIniFile on real files by putting down exact starting bytes, acting through the class and
 * then looking at both the values it returns and the bytes left on disk. Reads must cope with text
 * a person has edited, and writes must change nothing beyond the entry they are for. Writes that
 * are refused or fail must raise an Exception and leave the earlier content in place. The last
 * test plays through the order of calls at program start and close, using settingsFile() in the
 * current folder.
 */
#include "support/atomic_file.h"
#include "core/exception.h"
#include "slots/settings_file.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

// Adds nothing to its base; it gives the tests their suite name.
class SettingsFile : public tests::ScratchFolder {};

// Neither a read nor a deletion may create the file, and a deletion without a file raises nothing.
TEST_F(SettingsFile, MissingFileGivesDefaultsAndStaysMissing)
{
    TIniFile ini(pathOf("Quorvane.ini"));
    EXPECT_EQ(ini.ReadString("Server Name", "ServerN1", "Aus-1"), "Aus-1");
    // The answers come in the order of the requests. The length limit holds for defaults too: one
    // of 3000 characters comes back as 2047.
    EXPECT_EQ(
        ini.ReadStrings({{"Server Name", "ServerN1", "Aus-1"}, {"Server IP", "ServerIP1", std::string(3000, 'a')}}),
        (std::vector<std::string>{"Aus-1", std::string(2047, 'a')}));
    EXPECT_TRUE(ini.ReadSection("Database Name").empty());
    ini.DeleteKey("Database Name", "Nuri");
    EXPECT_FALSE(fs::exists(pathOf("Quorvane.ini")));
}

TEST_F(SettingsFile, ReadsAHandEditedFile)
{
    const std::string path = pathOf("Quorvane.ini");
    // The bytes FF and FE never occur in UTF-8, so their presence is what makes this file count as
    // text in a code page.
    put(path, "; edited by hand\r\n[server name]\r\nServerN2=\r\n\r\n[Server IP]\r\n  serverip5 = host5 \r\n"
              "[Database Name]\r\nNuri=\"a\"\r\n=no name\r\nNURI=second\r\nZ\xFF=\xFE\r\n");
    TIniFile ini(path);
    // The key is there with nothing after the equals sign, so the answer is the empty value and
    // not the default.
    EXPECT_EQ(ini.ReadString("Server Name", "ServerN2", "B.W.L"), "");
    EXPECT_EQ(ini.ReadString("Server IP", "ServerIP5", ""), "host5");
    // Of two entries with the same name the first one counts, and its quotes are taken off.
    EXPECT_EQ(ini.ReadString("Database Name", "nuri", ""), "a");
    // Not UTF-8: the file holds the ANSI code page on Windows, Windows-1252 elsewhere; names
    // and values come back as UTF-8.
#ifdef _WIN32
    if (GetACP() == 1252)
#endif
    {
        // The line without a name is left out, and the duplicate is listed once, in the spelling
        // of its first entry.
        EXPECT_EQ(ini.ReadSection("Database Name"), (std::vector<std::string>{"Nuri", "Z\u00FF"}));
        EXPECT_EQ(ini.ReadString("Database Name", "z\u00FF", ""), "\u00FE");
        // U+0178 is the capital of U+00FF but lies outside Latin-1, so a comparison that merely
        // shifts letters by a fixed distance would miss this key.
        EXPECT_EQ(ini.ReadString("Database Name", "Z\u0178", ""), "\u00FE");
    }
}

TEST_F(SettingsFile, LongValuesComeBackCutWithoutSplittingACharacter)
{
    TIniFile ini(pathOf("Quorvane.ini"));
    const std::string ascii(3000, 'a');
    // The limit is 2047 bytes. After 2046 times b, the two-byte letter would have just its first
    // byte inside, so the cut must fall before it, at 2046. The literal is split because the
    // letters cc are hex digits and would be read as part of the escape.
    const std::string straddling = std::string(2046, 'b') + "\xC3\xA4" + "cc";
    ini.WriteString("S", "ascii", ascii);
    ini.WriteString("S", "straddling", straddling);
    EXPECT_EQ(ini.ReadString("S", "ascii", ""), ascii.substr(0, 2047));
    EXPECT_EQ(ini.ReadString("S", "straddling", ""), straddling.substr(0, 2046));
    EXPECT_NE(content(ini.FileName()).find(ascii), std::string::npos) << "the file keeps the whole value";
}

TEST_F(SettingsFile, PlacesEntriesAndKeepsTheRestOfTheFile)
{
    const std::string path = pathOf("Quorvane.ini");
    // The last line has no line end, so the entry added after it must bring the missing one along.
    put(path, "; mine\r\n[Database Name]\r\nAus-1 = old\r\n\r\n; slots below\r\n[Server Name]\r\nServerN1=x");
    TIniFile ini(path);
    // Replaces the value alone: the name keeps its spelling in the file and the blanks around the
    // equals sign stay.
    ini.WriteString("database name", "AUS-1", "aus-1.gateway.example");
    // The name is stored without its blanks, while the value gets quotes so that its blanks
    // survive reading. The entry goes right after the last one of its section, ahead of the blank
    // line and the comment.
    ini.WriteString("Database Name", " Nuri ", " spaced ");
    ini.WriteString("Server Name", "ServerN2", "y");
    // A value that already has quotes gets a second pair. Reading takes one pair off, so the
    // caller's own quotes come back.
    ini.WriteString("Server IP", "ServerIP1", "\"quoted\"");
    EXPECT_EQ(content(path), "; mine\r\n[Database Name]\r\nAus-1 = aus-1.gateway.example\r\nNuri=\" spaced \"\r\n"
                             "\r\n; slots below\r\n[Server Name]\r\nServerN1=x\r\nServerN2=y\r\n"
                             "[Server IP]\r\nServerIP1=\"\"quoted\"\"\r\n");
    EXPECT_EQ(ini.ReadString("Database Name", "Nuri", ""), " spaced ");
    EXPECT_EQ(ini.ReadString("Server IP", "ServerIP1", ""), "\"quoted\"");
}

#ifndef _WIN32
// A write replaces the file with a new one, so an unchanged inode and modification time show that
// no write took place.
TEST_F(SettingsFile, WriteOfTheStoredValueLeavesTheFileUntouched)
{
    const std::string path = pathOf("Quorvane.ini");
    TIniFile ini(path);
    ini.WriteString("Database Name", "Nuri", "nuri.gateway.example");
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // The name differs in letter case but finds the same entry, and the value is equal, so there
    // is nothing to write.
    ini.WriteString("Database Name", "NURI", "nuri.gateway.example");
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    ini.WriteString("Database Name", "Nuri", "other.example");
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // The new file exists beside the old one before it takes its place, so the two cannot share an
    // inode number.
    EXPECT_NE(after.st_ino, before.st_ino) << "a real change replaces the file";
}
#endif

// Each of these fails for root too: no permission bits involved.
TEST_F(SettingsFile, FailedWriteRaisesAndLeavesTheFileIntact)
{
    // A path that goes through a plain file cannot exist, and a folder cannot be opened as a
    // settings file.
    put(pathOf("blocker"), "a file, not a folder");
    fs::create_directory(pathOf("folder.ini"));
    std::vector<std::string> names = {pathOf("blocker") + "/Quorvane.ini", pathOf("folder.ini")};
#ifndef _WIN32
    // A name of 250 bytes fits the usual limit of 255, but a longer one made from it does not.
    // This file can be read, so the deletion below finds its entry and fails only when it writes.
    const std::string longName = pathOf(std::string(250, 'n')); // no room for a temporary name beside it
    const std::string longContent = "[S]\nk=old\n";
    put(longName, longContent);
    names.push_back(longName);
#endif

    for (const std::string& name : names) {
        TIniFile ini(name);
        try {
            ini.WriteString("S", "k", "new");
            ADD_FAILURE() << "no exception for " << name;
        } catch (const Exception& error) {
            EXPECT_EQ(std::string(error.what()), "Unable to write to " + name);
        }
        // A deletion that cannot be made is reported too (the file holds the entry, or cannot be
        // read); where there is no file, there is nothing to delete.
        std::error_code error;
        // With an error code argument this does not throw. It gives false for the path through the
        // blocker, where the deletion must return quietly, and true for the others, where it must
        // raise.
        const bool fileThere = fs::exists(name, error);
        try {
            ini.DeleteKey("S", "k");
            EXPECT_FALSE(fileThere) << "no exception for " << name;
        } catch (const Exception& thrown) {
            EXPECT_TRUE(fileThere) << name;
            EXPECT_EQ(std::string(thrown.what()), "Unable to write to " + name);
        }
        // A value whose write failed must not be remembered by the object and handed back.
        EXPECT_NE(ini.ReadString("S", "k", "default"), "new");
    }
#ifndef _WIN32
    EXPECT_EQ(content(longName), longContent);
#endif
    EXPECT_TRUE(fs::is_directory(pathOf("folder.ini")));
    EXPECT_EQ(content(pathOf("blocker")), "a file, not a folder");
}

TEST_F(SettingsFile, RefusedNamesAndTextsLeaveTheFileAlone)
{
    const std::string path = pathOf("Quorvane.ini");
    const std::string original = "[Database Name]\nNuri=n\n";
    put(path, original);
    TIniFile ini(path);
    // Stored as "x=y=a", the line would read back as key x with the value "y=a".
    EXPECT_THROW(ini.WriteString("Database Name", "x=y", "a"), Exception);
    EXPECT_THROW(ini.WriteString("Database Name", " ", "a"), Exception);
    // The line break would turn one value into a second entry, B=b.
    EXPECT_THROW(ini.WriteString("Database Name", "Nuri", "a\r\nB=b"), Exception);
    // The length is given because the constructor would otherwise stop at the NUL and pass the
    // plain name N.
    EXPECT_THROW(ini.WriteString("Database Name", std::string("N\0b", 3), "a"), Exception);
    EXPECT_EQ(content(path), original);
}

TEST_F(SettingsFile, DeleteRemovesEveryDuplicateAndNeverTheSection)
{
    const std::string path = pathOf("Quorvane.ini");
    const std::string original = "[Database Name]\nNuri=a\nUS=b\nnuri=c\n[Server Name]\nNuri=d\n";
    put(path, original);
    TIniFile ini(path);
    // An empty name must do nothing. In the platform's own function a null key removes the whole
    // section.
    ini.DeleteKey("Database Name", "");
    ini.DeleteKey("Database Name", "Missing");
    EXPECT_EQ(content(path), original);
    // Both spellings go, while the entry of the same name in [Server Name] stays.
    ini.DeleteKey("Database Name", "NURI");
    EXPECT_EQ(content(path), "[Database Name]\nUS=b\n[Server Name]\nNuri=d\n");
}

// Several writes in one operation end as the same writes one by one: the values the file held
// at first are passed over only until a write is made, and a refused write stops the rest.
TEST_F(SettingsFile, SeveralWritesEndAsEachInTurn)
{
    // One sequence for WriteStrings, with the whole file expected after it.
    struct Case {
        const char* what;
        std::string start;
        std::vector<IniEntry> writes;
        std::string after;
        // WriteStrings must raise; writes made before the refused one stay in the file.
        bool refused;
        // Checked only when true: the modification time must not move. False makes no claim about
        // the time.
        bool untouched;
    };
    // In the row with a key written twice, the file holds b and the writes are a, then b. The
    // second equals the value held at first but not the one held by then; skipping it would leave
    // k=a. In the last row the byte FC makes the file Windows-1252, which has no Cyrillic letters,
    // so the second write is refused after a first one that changed nothing.
    const std::vector<Case> cases = {
        {"all stored already",
         "[S]\nk=a\nK2=b\n",
         {{"S", "k", "a"}, {"s", "k2", "b"}},
         "[S]\nk=a\nK2=b\n",
         false,
         true},
        {"one in the middle differs",
         "[S]\nk=a\nl=b\nm=c\n",
         {{"S", "k", "a"}, {"S", "l", "new"}, {"S", "m", "c"}},
         "[S]\nk=a\nl=new\nm=c\n",
         false,
         false},
        {"a key written twice ends with its last value, the one the file held",
         "[S]\nk=b\n",
         {{"S", "k", "a"}, {"S", "K", "b"}},
         "[S]\nk=b\n",
         false,
         false},
        {"a refused write stops the rest",
         "[S]\nk=a\n",
         {{"S", "k", "new"}, {"S", "x=y", "v"}, {"S", "l", "l"}},
         "[S]\nk=new\n",
         true,
         false},
        {"a refused first write leaves the file alone",
         "[S]\nk=a\n",
         {{"S", "k", "a\nl=b"}, {"S", "k", "new"}},
         "[S]\nk=a\n",
         true,
         true},
#ifndef _WIN32
        {"a name the file's code page lacks is refused",
         "[S]\r\nZ\xFCrich=z\r\n",
         {{"S", "Z\u00FCrich", "z"}, {"S", "\u041C\u043E\u0441\u043A\u0432\u0430", "m"}, {"S", "l", "l"}},
         "[S]\r\nZ\xFCrich=z\r\n",
         true,
         true},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = pathOf("Quorvane.ini");
        put(path, c.start);
        // Taken after the starting text is in place, so that only WriteStrings can change it.
        const auto lastWrite = fs::last_write_time(path);
        TIniFile ini(path);
        bool refused = false;
        try {
            ini.WriteStrings(c.writes);
        } catch (const Exception&) {
            refused = true;
        }
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(content(path), c.after);
        if (c.untouched) {
            EXPECT_EQ(fs::last_write_time(path), lastWrite);
        }
    }
}

// First start in an empty folder: the built-in servers create the file, "Database Name" first;
// the first close adds the slot sections after it; the next start's seeding changes nothing,
// and a deleted built-in label comes back last.
TEST_F(SettingsFile, SeedingAtStartBuildsTheFileInOrder)
{
    // The order matters, as it is the expected order in the file. Nuri is the 14th of 23, so its
    // return at the end can be told from a return to its old place.
    const std::vector<std::string> labels = {
        "Aus-1",   "B.W.L",   "FSGS",     "Gamers ZA", "Latvian", "German", "China Gamejoy", "China A",
        "China B", "China C", "Bulgaria", "GATT",      "N.Z.",    "Nuri",   "SC Medics",     "Russian Pro",
        "BWABC",   "US",      "Exodus",   "Brazil",    "Hungary", "Norway", "Sweden"};
    // The current folder belongs to the whole process and is put back at the end. Use EXPECT in
    // this test: a failed ASSERT would return early and leave later tests in the scratch folder.
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    // Hands over all labels in one WriteStrings call, as entries such as "Nuri=Nuri.example".
    const auto seed = [&] {
        std::vector<IniEntry> writes;
        for (const std::string& label : labels)
            writes.push_back({"Database Name", label, label + ".example"});
        settingsFile().WriteStrings(writes);
    };
    seed();
#ifdef _WIN32
    const std::string nl = "\r\n"; // a new file takes the platform's line end
#else
    const std::string nl = "\n";
#endif
    std::string expected = "[Database Name]" + nl;
    for (const std::string& label : labels)
        expected += label + "=" + label + ".example" + nl;
    EXPECT_EQ(content("Quorvane.ini"), expected);
    EXPECT_EQ(settingsFile().ReadSection("Database Name"), labels);

    // An empty value still makes an entry, so the file gets lines such as "ServerN1=".
    TIniFile ini = settingsFile();
    for (int n = 1; n <= 10; ++n)
        ini.WriteString("Server Name", "ServerN" + std::to_string(n), "");
    for (int n = 1; n <= 10; ++n)
        ini.WriteString("Server IP", "ServerIP" + std::to_string(n), "");
    const std::string closed = content("Quorvane.ini");
    // Finding the header exactly at expected.size() shows that the new section starts where the
    // seeded text ended, with no blank line between.
    EXPECT_EQ(closed.find("[Server Name]" + nl + "ServerN1=" + nl), expected.size());
    EXPECT_NE(closed.find("ServerN10=" + nl + "[Server IP]" + nl + "ServerIP1=" + nl), std::string::npos);

    const auto lastWrite = fs::last_write_time("Quorvane.ini");
    // Every label is stored with the same value by now, so this call must not write at all.
    seed();
    EXPECT_EQ(fs::last_write_time("Quorvane.ini"), lastWrite);

    ini.DeleteKey("Database Name", "Nuri");
    seed();
    EXPECT_EQ(settingsFile().ReadSection("Database Name").back(), "Nuri");
    fs::current_path(previous);
}

} // namespace
