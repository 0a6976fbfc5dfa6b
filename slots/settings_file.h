#pragma once

#include <string>
#include <vector>

namespace quorvane {

// One key of a section with a value: the default of a read, the text of a write.
struct IniEntry {
    std::string section;
    std::string key;
    std::string value;
};

// An INI-format settings file, reached by its name at every operation: nothing is held open
// between operations, and a parsed file is reused only while its stamp (identity, size, times)
// proves it unchanged, so each operation sees what other programs changed meanwhile. Strings are
// UTF-8; the file keeps the encoding it has (UTF-16 or UTF-8 with a byte order mark, UTF-8, else
// the ANSI code page); a new file is in the ANSI code page on Windows, UTF-8 elsewhere.
class TIniFile {
public:
    // fileName is resolved against the current directory at every access and is how error
    // messages name the file.
    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return fileName_; }

    // The stored value (also when empty) or the default; never fails. At most 2,047 bytes,
    // cut before a character that would not fit whole.
    std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;

    // Stores the value; the file is not rewritten when the value is stored exactly so already.
    // An existing key keeps its place and its spelling; a new key follows the last entry of its
    // section; a new section goes to the end of the file. Throws quorvane::Exception with
    // "Unable to write to <file name>" when the file cannot be written, and a message of its
    // own, before touching the file, for a name or text that an entry line cannot hold.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);

    // Several reads as one operation: each value as ReadString gives it, all from one state of
    // the file, which is checked once (under Wine each check costs a round trip to another process).
    std::vector<std::string> ReadStrings(const std::vector<IniEntry>& reads) const;

    // Each write in turn as WriteString does it, with the same file and errors as that; the file
    // is checked once for the values stored exactly so already, and those are passed over until
    // the first write that is made.
    void WriteStrings(const std::vector<IniEntry>& writes);

    // Key names of the section in file order, each once; empty when the file or section is missing.
    std::vector<std::string> ReadSection(const std::string& section) const;

    // Removes every entry of the key in the section; nothing to do when there is none. Throws
    // Exception ("Unable to write to …") when the file cannot be read or written.
    void DeleteKey(const std::string& section, const std::string& key);

private:
    std::string fileName_;
};

// The name of the program's own settings file.
inline constexpr const char* settingsFileBaseName = "Quorvane.ini";

// That file in the current folder: ".\" and the name on Windows, "./" and the name elsewhere.
std::string settingsFileName();

// The program's own settings file.
TIniFile settingsFile();

} // namespace quorvane
