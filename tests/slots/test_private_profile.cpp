/*
 * Runs a table of reads, listings, writes and deletions twice, once through TIniFile and once
 * through the Win32 profile functions, and compares the outcome. For each row the test makes two
 * files with the same starting text, lets each side work on its own, and keeps what each side
 * reads back as one string. After a write or a deletion it also compares the two files, each
 * turned into text by platformModel and entryLines. Names go to the platform in the ANSI code
 * page, and what it reads back is turned into UTF-8 before it meets TIniFile's answer.
 */
#ifdef _WIN32

// TIniFile against the platform's own private-profile functions, on the same starting files.
// The platform rewrites a whole file in its own layout on every write (blank lines dropped, one
// before each header, blanks around "=" removed), while TIniFile keeps every byte it does not
// change; so files are compared by what the platform reads from them and by which entry lines
// they hold, not byte for byte. Each known difference is marked in the table and described in
// docs/behaviour.md; the test fails when one goes away as well as when a new one appears.

#include "support/atomic_file.h"
#include "slots/settings_file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quorvane::TIniFile;

namespace {

// Starting text of most rows, so a change here shifts many results at once. It holds a section
// that comes back later in other letter case, a key that stands twice within one section, a header
// with blanks inside its brackets, a line without an equals sign, and a comment as the last line
// before a header. Rows rely on what is absent too: ServerN7 and the section Slots must stay out
// of it.
const char* const kHandEdited = "; written by hand\r\n"
                                "[Server Name]\r\n"
                                "ServerN1=Aus-1\r\n"
                                "  ServerN2 =  spaced value  \r\n"
                                "ServerN3=\"quoted\"\r\n"
                                "ServerN4=\" quoted blanks \"\r\n"
                                "ServerN5=\r\n"
                                "ServerN9='single'\r\n"
                                "no equals sign\r\n"
                                "servern1=duplicate\r\n"
                                "; trailing comment\r\n"
                                "\r\n"
                                "[server ip]\r\n"
                                "ServerIP1=one.example\r\n"
                                "; about the next section\r\n"
                                "[ Padded ]\r\n"
                                "k=padded header\r\n"
                                "[Database Name]\r\n"
                                "Nuri=nuri.example\r\n"
                                "\r\n"
                                "[SERVER NAME]\r\n"
                                "ServerN6=second section\r\n"
                                "ServerN1=in second section\r\n";

// Code page 1252 bytes: letters beyond ASCII in other letter case.
const char* const kAnsi = "[Database Name]\r\nZ\xFCrich=zurich.example\r\n";

// Keys whose names stand alone on a line: ServerN2 only so, ServerN4 so before its entry.
const char* const kBareKeys = "[Server Name]\r\nServerN1=Aus-1\r\nServerN2\r\nServerN3=c\r\n  ServerN4  \r\n"
                              "ServerN4=four\r\n";

// The last line has no line end, so a key added to [Server IP] must first close the line of
// ServerIP1, or the two would run together as one value.
const char* const kLf = "[Server Name]\nServerN1=Aus-1\n\n[Server IP]\nServerIP1=one.example";

// Picks the branch of the switch in the test. Read, ListKeys and ListEntries compare just what
// comes back; Write and Delete compare the files afterwards as well.
enum class Op { Read, ListKeys, ListEntries, Write, Delete };

// One row of the table, filled by position. Columns that an operation does not use hold nullptr:
// key and value for the two listings, value for Delete. A row that marks just the files as
// different must spell out readsDiffer as false first.
struct Case {
    const char* what;
    // The test compares this pointer with kAnsi and kLf to choose extra steps, so a row must name
    // those constants and not repeat their text.
    const char* start; // nullptr: no file
    Op op;
    const char* section;
    const char* key;
    const char* value; // Read: the default; Write: the value
    // Known differences: what the two sides give when read, or the file they leave.
    bool readsDiffer = false;
    // Looked at after Write and Delete alone; on a reading row it has no effect.
    bool filesDiffer = false;
};

// Rows do not depend on their order, since each starts from new files. The row for a value in
// quotes shows how marks arise: TIniFile puts a second pair around "quoted" when it writes and
// takes one pair off when it reads, so the quotes come back. The platform stores the text as given
// and drops the pair on reading, so it gives the bare word. Both the read and the files differ,
// hence true, true.
const Case kCases[] = {
    {"read", kHandEdited, Op::Read, "Server Name", "ServerN1", "default"},
    {"read in other letter case", kHandEdited, Op::Read, "SERVER NAME", "servern1", "default"},
    {"read with blanks around the names asked for", kHandEdited, Op::Read, "  Server Name ", " ServerN1  ", ""},
    {"read a value with blanks around it in the file", kHandEdited, Op::Read, "Server Name", "ServerN2", ""},
    {"read a quoted value", kHandEdited, Op::Read, "Server Name", "ServerN3", ""},
    {"read a quoted value with blanks inside", kHandEdited, Op::Read, "Server Name", "ServerN4", ""},
    {"read a value in single quotes", kHandEdited, Op::Read, "Server Name", "ServerN9", ""},
    {"read an empty value", kHandEdited, Op::Read, "Server Name", "ServerN5", "default"},
    {"read a missing key", kHandEdited, Op::Read, "Server Name", "ServerN7", "default"},
    {"read from a missing section", kHandEdited, Op::Read, "Slots", "ServerN1", "default"},
    {"read from a missing file", nullptr, Op::Read, "Server Name", "ServerN1", "default"},
    {"read a line without an equals sign", kHandEdited, Op::Read, "Server Name", "no equals sign", "default"},
    {"read a comment as a key", kHandEdited, Op::Read, "Server Name", "; trailing comment", "default"},
    {"read an empty key", kHandEdited, Op::Read, "Server Name", "", "default"},
    {"read a key of a repeated section", kHandEdited, Op::Read, "Server Name", "ServerN6", "default", true},
    {"read a section whose header has blanks inside the brackets", kHandEdited, Op::Read, "Padded", "k", "default"},
    {"read a name with letters beyond ASCII in other letter case", kAnsi, Op::Read, "Database Name", "Z\u00DCRICH", "",
     true},
    {"read from a file with LF line ends", kLf, Op::Read, "Server IP", "ServerIP1", "default"},
    {"list keys", kHandEdited, Op::ListKeys, "Server Name", nullptr, nullptr, true},
    {"list keys of a section with one key", kHandEdited, Op::ListKeys, "Database Name", nullptr, nullptr},
    {"list keys of a missing section", kHandEdited, Op::ListKeys, "Slots", nullptr, nullptr},
    {"list keys in other letter case", kHandEdited, Op::ListKeys, "SERVER IP", nullptr, nullptr},
    {"list the entries of a section", kHandEdited, Op::ListEntries, "Server IP", nullptr, nullptr},
    {"replace a value", kHandEdited, Op::Write, "Server Name", "ServerN3", "replaced"},
    {"replace a value, names in other letter case", kHandEdited, Op::Write, "server ip", "SERVERIP1", "two.example"},
    {"replace with the value stored", kHandEdited, Op::Write, "Database Name", "Nuri", "nuri.example"},
    {"new key in an existing section", kHandEdited, Op::Write, "Database Name", "Gatt", "gatt.example"},
    {"new key where a comment ends the section", kHandEdited, Op::Write, "Server IP", "ServerIP2", "two.example", false,
     true},
    {"new key in a repeated section", kHandEdited, Op::Write, "Server Name", "ServerN7", "seven", false, true},
    {"replace a value that only a repeated section holds", kHandEdited, Op::Write, "Server Name", "ServerN6", "six",
     false, true},
    {"replace a value, letters beyond ASCII in other letter case", kAnsi, Op::Write, "Database Name", "Z\u00DCRICH",
     "z\u00FCrich.example", false, true},
    {"new section", kHandEdited, Op::Write, "Slots", "Slot1", "one"},
    {"new file", nullptr, Op::Write, "Database Name", "Aus-1", "aus.example"},
    {"empty value", kHandEdited, Op::Write, "Database Name", "Empty", ""},
    {"value with blanks around it", kHandEdited, Op::Write, "Database Name", "Padded", "  padded  ", true, true},
    {"value in quotes", kHandEdited, Op::Write, "Database Name", "Quoted", "\"quoted\"", true, true},
    {"new key in a file with LF line ends", kLf, Op::Write, "Server IP", "ServerIP2", "two.example"},
    {"delete a key", kHandEdited, Op::Delete, "Database Name", "Nuri", nullptr},
    {"delete a key that stands twice", kHandEdited, Op::Delete, "Server Name", "SERVERN1", nullptr, true, true},
    {"delete a missing key", kHandEdited, Op::Delete, "Server Name", "ServerN7", nullptr},
    {"read a key whose name stands alone on a line", kBareKeys, Op::Read, "Server Name", "ServerN2", ""},
    {"read a key whose name alone stands before its entry", kBareKeys, Op::Read, "Server Name", "ServerN4", "default"},
    {"write a key whose name stands alone on a line", kBareKeys, Op::Write, "Server Name", "ServerN2", "BWL"},
    {"write a key whose name alone stands before its entry", kBareKeys, Op::Write, "Server Name", "servern4", "4"},
    {"delete a key whose name stands alone on a line", kBareKeys, Op::Delete, "Server Name", "ServerN2", nullptr},
    {"delete a key whose name alone stands before its entry", kBareKeys, Op::Delete, "Server Name", "ServerN4", nullptr,
     true, true},
    {"list the keys of a section with names alone on a line", kBareKeys, Op::ListKeys, "Server Name", nullptr, nullptr},
};

// Takes apart the lists the platform returns, in which a NUL ends each string and one more NUL
// ends the list. The length given does not count that last NUL: the keys a and b fill the buffer
// with a, NUL, b, NUL, NUL and give length 4, which yields two parts. Length 0 yields none.
std::vector<std::string> splitAtNuls(const std::vector<char>& buffer, DWORD length)
{
    std::vector<std::string> parts;
    std::string current;
    for (DWORD i = 0; i < length; ++i) {
        if (buffer[i] == '\0') {
            parts.push_back(current);
            current.clear();
        } else {
            current += buffer[i];
        }
    }
    // Keeps a last part whose NUL lies outside the length. When the length ends right after a NUL,
    // current is empty and no extra part appears.
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

// Puts a bar after each part, the last one too, so a and b give "a|b|". An empty list gives "",
// while a list with one empty string gives "|", and the two stay distinct in a comparison.
std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += part + "|";
    return text;
}

// What the platform's reader makes of a file: every section with its entries, in order.
std::string platformModel(const std::string& path)
{
    std::vector<char> names(65536);
    // The platform cuts a list that does not fit, so the buffers here must stay larger than the
    // starting texts need. A length of 0 leaves the model empty.
    const DWORD length = GetPrivateProfileSectionNamesA(names.data(), static_cast<DWORD>(names.size()), path.c_str());
    std::string model;
    for (const std::string& section : splitAtNuls(names, length)) {
        std::vector<char> entries(65536);
        // The section name is already in the ANSI code page and goes back as it came. The model is
        // not converted either: both files pass through here alike, so their texts can be compared
        // as they are.
        const DWORD size = GetPrivateProfileSectionA(section.c_str(), entries.data(),
                                                     static_cast<DWORD>(entries.size()), path.c_str());
        model += "[" + section + "] " + joined(splitAtNuls(entries, size)) + "\n";
    }
    return model;
}

// Takes blanks, tabs and CR off both ends. CR has to be among them because entryLines cuts lines
// at LF, and a line from a CR LF file would otherwise never equal the same line from an LF file.
// Text made of blanks alone comes back empty.
std::string trimmed(std::string text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(text[start]))
        ++start;
    return text.substr(start);
}

// The lines of a file that are not blank, with blanks around names and values taken out, in order.
std::string entryLines(const std::string& path)
{
    // A file that cannot be read counts as empty and gives no lines.
    const std::string content = quorvane::readWholeFile(path).value_or("");
    std::string lines;
    std::size_t begin = 0;
    while (begin < content.size()) {
        // The last line may lack its LF; it then runs to the end of the content.
        std::size_t end = content.find('\n', begin);
        if (end == std::string::npos)
            end = content.size();
        std::string line = trimmed(content.substr(begin, end - begin));
        // A header is cut at its last closing bracket: for "[ Padded ]" that is position 9, so 8
        // characters from position 1 are taken and trimmed, giving "[Padded]". Other lines are
        // split at the first equals sign, so "ServerN2 =  spaced value" becomes "ServerN2=spaced
        // value". Comments keep their inner blanks, even when they hold an equals sign.
        if (line.starts_with('[') && line.find(']') != std::string::npos)
            line = "[" + trimmed(line.substr(1, line.rfind(']') - 1)) + "]";
        else if (const std::size_t eq = line.find('='); eq != std::string::npos && line[0] != ';')
            line = trimmed(line.substr(0, eq)) + "=" + trimmed(line.substr(eq + 1));
        if (!line.empty())
            lines += line + "\n";
        // Steps over the LF. After a last line without one, begin lands past the size and the loop
        // ends.
        begin = end + 1;
    }
    return lines;
}

// Goes from one code page to another by way of UTF-16, as Windows has no direct conversion. For
// example, U+00DC is the two bytes C3 9C in UTF-8, one wide unit in between, and the single byte
// DC in code page 1252. The lengths are passed explicitly, so no terminating NUL is converted or
// counted.
std::string converted(const std::string& text, UINT from, UINT to)
{
    // Both Windows functions reject a length of 0, so empty text must not reach them.
    if (text.empty())
        return text;
    // One wide unit for each byte is enough room, as UTF-8 never needs more units than bytes. The
    // resize then cuts the string to the count really written.
    std::wstring wide(text.size(), L'\0');
    wide.resize(static_cast<std::size_t>(MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()),
                                                             wide.data(), static_cast<int>(wide.size()))));
    // Four bytes for each wide unit leave room to spare, since UTF-8 takes at most three for one
    // unit.
    std::string out(wide.size() * 4, '\0');
    out.resize(
        static_cast<std::size_t>(WideCharToMultiByte(to, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                                                     static_cast<int>(out.size()), nullptr, nullptr)));
    return out;
}

// The platform's ANSI functions take and give the ANSI code page; the table and TIniFile, UTF-8.
std::string ansi(const char* utf8)
{
    // The pointer becomes a std::string here, so it must not be null. Where the platform wants a
    // null key or value, the test passes nullptr directly and not through this function.
    return converted(utf8, CP_UTF8, CP_ACP);
}

// Reads one value as TIniFile::ReadString would be asked for it, with names and default in UTF-8
// and the answer in UTF-8. The default makes the same trip through the ANSI code page as a stored
// value does.
std::string platformRead(const std::string& path, const char* section, const char* key, const char* defaultValue)
{
    // With room for the terminating NUL, 2048 bytes return at most 2047 characters of a value.
    std::vector<char> buffer(2048);
    const DWORD length = GetPrivateProfileStringA(ansi(section).c_str(), ansi(key).c_str(), ansi(defaultValue).c_str(),
                                                  buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
    return converted(std::string(buffer.data(), length), CP_ACP, CP_UTF8);
}

// Gives the test a folder of its own and hands out numbered files in it. The folder has a fixed
// name below the temporary directory.
class PrivateProfile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before use as well as after, since a run that was broken off may have left files
        // whose names would come up again.
        folder_ = fs::temp_directory_path() / "quorvane-profile";
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A file of its own for every use: the platform keeps recently used files in memory.
    std::string freshFile(const char* content)
    {
        // A full path is needed: the profile functions look for a bare file name in the Windows
        // directory, not in the current one.
        const std::string path = (folder_ / ("f" + std::to_string(++files_) + ".ini")).string();
        // With nullptr only the name is handed out and no file is made, so a write has to create
        // it.
        if (content) {
            EXPECT_TRUE(quorvane::replaceFileAtomically(path, content));
        }
        return path;
    }

    fs::path folder_;
    // Goes up with each call and is not reset between rows: the first row gets f1.ini and f2.ini,
    // and the next one f3.ini and f4.ini.
    int files_ = 0;
};

TEST_F(PrivateProfile, AgreesWithTheWindowsProfileFunctionsSaveWhereNoted)
{
    // All rows run in one test with EXPECT checks, so a failing row does not keep the later ones
    // from running. The trace adds the row's name to each failure.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Under another ANSI code page the bytes beyond ASCII in this text need not be the same
        // letters, so the rows built on it are passed over.
        if (c.start == kAnsi && GetACP() != 1252)
            continue;
        const std::string ours = freshFile(c.start);
        const std::string platforms = freshFile(c.start);
        TIniFile ini(ours);

        // Each branch below must set both strings, as they are compared after the switch whatever
        // the operation was.
        std::string ourRead, platformsRead;
        switch (c.op) {
        case Op::Read:
            ourRead = ini.ReadString(c.section, c.key, c.value);
            platformsRead = platformRead(platforms, c.section, c.key, c.value);
            break;
        case Op::ListKeys: {
            ourRead = joined(ini.ReadSection(c.section));
            std::vector<char> buffer(16384);
            // A null key asks for the names of all keys in the section in place of one value.
            const DWORD length = GetPrivateProfileStringA(ansi(c.section).c_str(), nullptr, "", buffer.data(),
                                                          static_cast<DWORD>(buffer.size()), platforms.c_str());
            platformsRead = converted(joined(splitAtNuls(buffer, length)), CP_ACP, CP_UTF8);
            break;
        }
        case Op::ListEntries: {
            std::vector<std::string> entries;
            // Here the entries are put together from the key list and one read for each key, to
            // match the single list the platform gives. ReadString takes quotes off a value, so
            // the row uses a section whose value has none.
            for (const std::string& key : ini.ReadSection(c.section))
                entries.push_back(key + "=" + ini.ReadString(c.section, key, ""));
            ourRead = joined(entries);
            std::vector<char> buffer(16384);
            const DWORD length = GetPrivateProfileSectionA(ansi(c.section).c_str(), buffer.data(),
                                                           static_cast<DWORD>(buffer.size()), platforms.c_str());
            platformsRead = converted(joined(splitAtNuls(buffer, length)), CP_ACP, CP_UTF8);
            break;
        }
        case Op::Write:
            ini.WriteString(c.section, c.key, c.value);
            EXPECT_TRUE(WritePrivateProfileStringA(ansi(c.section).c_str(), ansi(c.key).c_str(), ansi(c.value).c_str(),
                                                   platforms.c_str()));
            // The default "<missing>" tells an entry that was not stored from one stored with an
            // empty value, which reads back as "".
            ourRead = ini.ReadString(c.section, c.key, "<missing>");
            platformsRead = platformRead(platforms, c.section, c.key, "<missing>");
            break;
        case Op::Delete:
            ini.DeleteKey(c.section, c.key);
            // A null value makes the platform remove the entry. The result of the call is not
            // looked at; the reads and the file comparison decide.
            WritePrivateProfileStringA(ansi(c.section).c_str(), ansi(c.key).c_str(), nullptr, platforms.c_str());
            ourRead = ini.ReadString(c.section, c.key, "<missing>");
            platformsRead = platformRead(platforms, c.section, c.key, "<missing>");
            break;
        }
        if (c.readsDiffer) {
            EXPECT_NE(ourRead, platformsRead) << "no longer differs: update docs/behaviour.md";
        } else {
            EXPECT_EQ(ourRead, platformsRead);
        }

        // Prints known differences too, so that a passing run still shows what they are.
        if (ourRead != platformsRead)
            std::cout << "[ differs  ] " << c.what << ": ours \"" << ourRead << "\", the platform's \"" << platformsRead
                      << "\"\n";

        if (c.op == Op::Write || c.op == Op::Delete) {
            // The platform reads both files alike, and they hold the same entry lines in the same
            // order, unless the difference is a known one.
            const std::string ourFile = platformModel(ours) + entryLines(ours);
            // The two texts catch different things. platformModel shows how the platform reads a
            // file TIniFile has written; entryLines adds the lines that reader leaves out, such as
            // comments, and their place among the entries.
            const std::string platformsFile = platformModel(platforms) + entryLines(platforms);
            if (c.filesDiffer) {
                EXPECT_NE(ourFile, platformsFile) << "no longer differs: update docs/behaviour.md";
            } else {
                EXPECT_EQ(ourFile, platformsFile);
            }
            // The comparison above cannot see line ends, because trimmed takes CR away, so the raw
            // bytes are searched here.
            if (c.start == kLf) {
                // Known difference: a new line takes the file's own line end; the platform writes CR LF.
                EXPECT_EQ(quorvane::readWholeFile(ours).value_or("").find('\r'), std::string::npos);
                EXPECT_NE(quorvane::readWholeFile(platforms).value_or("").find("\r\n"), std::string::npos);
            }
            if (ourFile != platformsFile)
                std::cout << "[ differs  ] " << c.what << ": files\n--- ours\n"
                          << ourFile << "--- the platform's\n"
                          << platformsFile;
        }
    }
}

} // namespace

#endif
