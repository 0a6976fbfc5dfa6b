/*
 * Runs TIniFile against real files in a scratch folder and checks two things after an edit: the
 * exact bytes on disk and what the entries then read as. The table test gives each case a freshly
 * written file, one write or delete, and reads through the same instance. The other tests cover a
 * write that the file's encoding cannot hold, changes made behind a live instance's back, and file
 * modes and symbolic links. Those last checks run through asOtherUser, because root would pass
 * them whatever the code did.
 */
#include "core/exception.h"
#include "slots/settings_file.h"
#include "support/other_user.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace quorvane;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

class SettingsStore : public tests::ScratchFolder {};

// Builds the expected bytes by hand, byte order mark first, so they do not depend on the
// conversion code being tested.
std::string utf16(std::u16string_view text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        // Shifts and masks give the same bytes on any host: U+041C splits into low 1C and high 04,
        // written as 1C 04 in little endian and 04 1C in big endian.
        const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

struct Read {
    std::string key;
    std::string value;
};

// A file as some program left it, one write or delete in "Database Name", the whole file after
// it, and what the entries read as then.
struct StoreCase {
    // Shown by SCOPED_TRACE when a check fails, so it is what tells the cases apart in the output.
    const char* what;
    std::string start;
    std::string key;
    std::optional<std::string> value; // nothing: delete the key
    std::string after;
    // An expected value of "<default>" means the key must be absent, since that is the default the
    // loop passes.
    std::vector<Read> reads;
    // Expected names in file order; an empty list skips the check and does not claim that the
    // section is empty.
    std::vector<std::string> keys;
};

TEST_F(SettingsStore, KeepsTheFileAsOtherProgramsWroteIt)
{
    // Mind the escapes when adding a case. A \x escape swallows every hex digit after it, so
    // "Z\xFCrich" works only because r is not one. Text holding a NUL needs the s suffix, or the
    // string would end there. Two expected results are easy to misread: after CR CR LF lines the
    // new line ends in plain CR LF, and in the odd-byte case the unfinished line "Nuri=n" first
    // gets its own line end, with the stray 41 still last.
    const std::vector<StoreCase> cases = {
        {"CR CR LF line ends (a file converted twice): no CR in names",
         "[Database Name]\r\r\nNuri=n\r\r\n",
         "US",
         "u",
         "[Database Name]\r\r\nNuri=n\r\r\nUS=u\r\n",
         {{"Nuri", "n"}, {"US", "u"}},
         {"Nuri", "US"}},
        {"a value ends at a NUL",
         "[Database Name]\nNuri=a\0junk\n"s,
         "Nuri",
         "a",
         "[Database Name]\nNuri=a\0junk\n"s,
         {{"Nuri", "a"}},
         {"Nuri"}},
        {"CR-only line ends read as lines and stay so",
         "[Server Name]\rServerN1=x\r[Database Name]\rNuri=n\r",
         "US",
         "u",
         "[Server Name]\rServerN1=x\r[Database Name]\rNuri=n\rUS=u\r",
         {{"Nuri", "n"}, {"US", "u"}},
         {"Nuri", "US"}},
        {"a last line ending in a lone CR keeps it",
         "[Database Name]\nNuri=n \r",
         "US",
         "u",
         "[Database Name]\nNuri=n \rUS=u\r",
         {{"Nuri", "n"}, {"US", "u"}},
         {"Nuri", "US"}},
        {"Windows-1252: read, found in other case, written back in 1252",
         "[Database Name]\r\nZ\xFCrich=z.example\r\n",
         "Gen\u00E8ve",
         "g",
         "[Database Name]\r\nZ\xFCrich=z.example\r\nGen\xE8ve=g\r\n",
         {{"Z\u00FCrich", "z.example"}, {"Z\u00DCRICH", "z.example"}, {"gen\u00C8ve", "g"}},
         {"Z\u00FCrich", "Gen\u00E8ve"}},
        {"Windows-1252: delete",
         "[Database Name]\r\nZ\xFCrich=z\r\nUS=u\r\n",
         "z\u00FCrich",
         std::nullopt,
         "[Database Name]\r\nUS=u\r\n",
         {{"US", "u"}},
         {"US"}},
        {"UTF-16 LE",
         utf16(u"[Database Name]\r\nNuri=n\r\n", false),
         "\u041C\u043E\u0441\u043A\u0432\u0430",
         "m",
         utf16(u"[Database Name]\r\nNuri=n\r\n\u041C\u043E\u0441\u043A\u0432\u0430=m\r\n", false),
         {{"NURI", "n"}, {"\u041C\u041E\u0421\u041A\u0412\u0410", "m"}},
         {"Nuri", "\u041C\u043E\u0441\u043A\u0432\u0430"}},
        {"UTF-16 BE",
         utf16(u"[Database Name]\nNuri=n\n", true),
         "Nuri",
         "new",
         utf16(u"[Database Name]\nNuri=new\n", true),
         {{"nuri", "new"}},
         {"Nuri"}},
        {"UTF-16: a last character U+DC00 to U+DCFF keeps both its bytes",
         utf16(u"[Database Name]\r\nNuri=n\r\n\xDC41", false),
         "US",
         "u",
         utf16(u"[Database Name]\r\nNuri=n\r\nUS=u\r\n\xDC41", false),
         {{"US", "u"}},
         {"Nuri", "US"}},
        {"UTF-16 BE: the same",
         utf16(u"[Database Name]\nNuri=n\n\xDCFF", true),
         "Nuri",
         "m",
         utf16(u"[Database Name]\nNuri=m\n\xDCFF", true),
         {{"Nuri", "m"}},
         {"Nuri"}},
        {"UTF-16: an odd last byte stays last",
         utf16(u"[Database Name]\r\nNuri=n", false) + "\x41",
         "US",
         "u",
         utf16(u"[Database Name]\r\nNuri=n\r\nUS=u\r\n", false) + "\x41",
         {{"Nuri", "n"}},
         {"Nuri", "US"}},
        {"a key's name alone on a line takes the value there, as the Windows functions write it",
         "[Database Name]\r\nNuri=n\r\n US \r\nGatt=g\r\n",
         "us",
         "u",
         "[Database Name]\r\nNuri=n\r\n US=u \r\nGatt=g\r\n",
         {{"US", "u"}},
         {"Nuri", "US", "Gatt"}},
        {"a key's name alone on a line hides a later entry of the key",
         "[Database Name]\nUS\nUS=u\n",
         "US",
         "u",
         "[Database Name]\nUS=u\nUS=u\n",
         {{"US", "u"}},
         {"US"}},
        {"deleting a key removes its name alone on a line too",
         "[Database Name]\nUS\nNuri=n\nUS=u\n",
         "US",
         std::nullopt,
         "[Database Name]\nNuri=n\n",
         {{"US", "<default>"}},
         {"Nuri"}},
        {"UTF-8 with a byte order mark keeps it",
         "\xEF\xBB\xBF[Database Name]\nNuri=n\n",
         "US",
         "u",
         "\xEF\xBB\xBF[Database Name]\nNuri=n\nUS=u\n",
         {{"US", "u"}},
         {"Nuri", "US"}},
        {"\u041C\u041E\u0421\u041A\u0412\u0410 replaces \u041C\u043E\u0441\u043A\u0432\u0430",
         "[Database Name]\n\u041C\u043E\u0441\u043A\u0432\u0430=old\n",
         "\u041C\u041E\u0421\u041A\u0412\u0410",
         "new",
         "[Database Name]\n\u041C\u043E\u0441\u043A\u0432\u0430=new\n",
         {{"\u043C\u043E\u0441\u043A\u0432\u0430", "new"}},
         {"\u041C\u043E\u0441\u043A\u0432\u0430"}},
        {"Greek final sigma and other scripts fold too",
         "[Database Name]\n\u0391\u03B8\u03AE\u03BD\u03B1=a\n",
         "\u0391\u0398\u0389\u039D\u0391",
         "b",
         "[Database Name]\n\u0391\u03B8\u03AE\u03BD\u03B1=b\n",
         {},
         {}},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = pathOf("Quorvane.ini");
        // The path is the same for every case, so this must replace whatever the previous case
        // left there.
        put(path, c.start);
        TIniFile ini(path);
        if (c.value)
            ini.WriteString("Database Name", c.key, *c.value);
        else
            ini.DeleteKey("Database Name", c.key);
        // Compared while the instance is still alive and before any read: an edit has to be on
        // disk when the call returns, not when the object is destroyed.
        EXPECT_EQ(content(path), c.after);
        std::vector<IniEntry> reads;
        std::vector<std::string> values;
        for (const Read& read : c.reads) {
            EXPECT_EQ(ini.ReadString("Database Name", read.key, "<default>"), read.value) << read.key;
            // Uses the same default as the single read above, so an absent key must give the same
            // answer both ways.
            reads.push_back({"Database Name", read.key, "<default>"});
            values.push_back(read.value);
        }
        EXPECT_EQ(ini.ReadStrings(reads), values) << "the same reads in one operation";
        if (!c.keys.empty()) {
            EXPECT_EQ(ini.ReadSection("Database Name"), c.keys);
        }
    }
}

#ifndef _WIN32
TEST_F(SettingsStore, RefusesWhatTheFileCannotHoldAndLeavesItAlone)
{
    const std::string path = pathOf("Quorvane.ini");
    // A lone FC byte is not valid UTF-8 and there is no byte order mark, so the file is taken as
    // Windows-1252, which has no Cyrillic letters.
    const std::string original = "[Database Name]\r\nZ\xFCrich=z\r\n";
    put(path, original);
    TIniFile ini(path);
    EXPECT_THROW(ini.WriteString("Database Name", "\u041C\u043E\u0441\u043A\u0432\u0430", "m"), Exception);
    // The exception alone is not enough: no byte may have changed, for instance to a question mark
    // in place of a letter.
    EXPECT_EQ(content(path), original);
}
#endif

// Another program's change is seen at the next operation, also when it keeps the size and the
// parsed file had been reused.
TEST_F(SettingsStore, SeesChangesByOtherProgramsAtOnce)
{
    const std::string path = pathOf("Quorvane.ini");
    put(path, "[Database Name]\nNuri=aaaa\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(250)); // old enough to be reused
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("Database Name", "Nuri", ""), "aaaa");
    // The repeated read gives a kept parse the chance to be used before the file changes
    // underneath it.
    EXPECT_EQ(ini.ReadString("Database Name", "Nuri", ""), "aaaa");
    // Four letters replace four, so the file size cannot give the change away.
    put(path, "[Database Name]\nNuri=bbbb\n");
    EXPECT_EQ(ini.ReadString("Database Name", "Nuri", ""), "bbbb");
    EXPECT_EQ(ini.ReadSection("Database Name"), std::vector<std::string>{"Nuri"});
    // Swaps the key itself, so a stale list of names would show up here.
    put(path, "[Database Name]\nUS=b\n");
    EXPECT_EQ(ini.ReadSection("Database Name"), std::vector<std::string>{"US"});
    ini.WriteString("Database Name", "Nuri", "c");
    // The instance has just written the file itself, and must still notice what is appended after
    // its own write.
    put(path, content(path) + "GATT=g\n");
    EXPECT_EQ(ini.ReadString("Database Name", "GATT", ""), "g");
}

#ifndef _WIN32
// As an ordinary user: root may write anything.
TEST_F(SettingsStore, RespectsReadOnlyFilesFoldersAndLinks)
{
    // When the test runs as root the check runs as nobody, who must be able to create files here;
    // for an ordinary user this does nothing.
    tests::handToOtherUser(folder);
    for (const char* sub : {"readonly", "locked", "targets"}) {
        fs::create_directory(folder / sub);
        tests::handToOtherUser(folder / sub);
    }
    const std::string start = "[Database Name]\nNuri=n\n";
    // The files have to exist before the modes below are set: an ordinary user could no longer
    // create one in a folder with mode 0555.
    for (const char* file : {"readonly/Quorvane.ini", "locked/Quorvane.ini", "targets/real.ini"}) {
        put(folder / file, start);
        (void)!::chown((folder / file).c_str(), tests::nobodyId, tests::nobodyId);
    }
    // The relative target is resolved from the link's own folder, so it leads to targets/real.ini
    // in the scratch folder.
    fs::create_symlink("targets/real.ini", folder / "Quorvane.ini");
    ::chmod((folder / "readonly/Quorvane.ini").c_str(), 0444);
    ::chmod((folder / "locked").c_str(), 0555);

    // Problems come back as text because the check may run in a forked child, where a failed
    // EXPECT would be recorded in the child's memory and lost.
    const std::string failure = tests::asOtherUser([&]() -> std::string {
        // The folder is writable, so the system would allow a rename over this file despite its
        // mode 0444. The refusal has to come from TIniFile.
        TIniFile readOnly(pathOf("readonly/Quorvane.ini"));
        try {
            readOnly.WriteString("Database Name", "US", "u");
            return "a read-only file was written";
        } catch (const Exception& error) {
            if (error.what() != "Unable to write to " + readOnly.FileName())
                return "message: "s + error.what();
        }
        // A deletion is refused the same way, not passed over.
        try {
            readOnly.DeleteKey("Database Name", "Nuri");
            return "an entry of a read-only file was deleted";
        } catch (const Exception& error) {
            if (error.what() != "Unable to write to " + readOnly.FileName())
                return "message: "s + error.what();
        }
        // Here the file is writable but its folder is not, so no temporary file can be made beside
        // it and the content must change in place.
        TIniFile locked(pathOf("locked/Quorvane.ini"));
        TIniFile linked(pathOf("Quorvane.ini"));
        try {
            locked.WriteString("Database Name", "US", "u");
            // The file grows from 23 to 28 bytes with the write and shrinks to 21 with this
            // delete, so leftover bytes would show if it were not cut to its new length.
            locked.DeleteKey("Database Name", "Nuri");
            linked.WriteString("Database Name", "US", "u");
        } catch (const Exception& error) {
            return error.what();
        }
        return "";
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(content(folder / "readonly/Quorvane.ini"), start);
    EXPECT_EQ(content(folder / "locked/Quorvane.ini"), "[Database Name]\nUS=u\n");
    // A rename over the link's path would turn it into a plain file and leave the target as it
    // was, hence the check of both.
    EXPECT_TRUE(fs::is_symlink(folder / "Quorvane.ini"));
    EXPECT_EQ(content(folder / "targets/real.ini"), start + "US=u\n");
}
#endif

} // namespace
