#pragma once

// The text format of Wine's registry files, one line at a time: escaped strings, value data, and
// the lines Wine writes for a key or a value. The scanner (wine_registry_scan.h) and the editor
// (wine_registry_file.h) are built on these pieces.

#include "game/registry_backend.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// A value as Wine holds it: the type and the raw data, strings as UTF-16LE with their NUL.
struct WineValueData {
    std::uint32_t type = RegType::None;
    std::string bytes;

    bool operator==(const WineValueData&) const = default;
};

// REG_SZ / REG_EXPAND_SZ become UTF-8 text up to the first NUL; everything else stays raw.
RegistryValue toRegistryValue(const WineValueData& data);
WineValueData toWineValueData(const RegistryValue& value);

// Times of a registry key: Wine stores the FILETIME (100 ns since 1601) and the Unix seconds.
std::int64_t fileTimeNow();

// The text lines (without line ends) that Wine writes for a value, as in its registry files.
std::vector<std::string> wineValueLines(std::u16string_view name, const WineValueData& data);

namespace winereg {

// One line of a text: [begin, end) without its line end ("\n" or "\r\n"); `next` is where the
// following line begins (the text's size after the last line).
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};
// (Inline: the scanner calls these for every line of a file.)
inline Line lineAt(std::string_view text, std::size_t begin)
{
    const void* found = std::memchr(text.data() + begin, '\n', text.size() - begin);
    if (!found)
        return {begin, text.size(), text.size()};
    const auto newline = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    std::size_t end = newline;
    if (end > begin && text[end - 1] == '\r')
        --end;
    return {begin, end, newline + 1};
}

inline std::string_view lineText(std::string_view text, const Line& line)
{
    return text.substr(line.begin, line.end - line.begin);
}

inline std::size_t skipSpaces(std::string_view s, std::size_t pos)
{
    while (pos < s.size() && (s[pos] == ' ' || (s[pos] >= '\t' && s[pos] <= '\r')))
        ++pos;
    return pos;
}
// Whether the line is a key option or global option ("#..." after blanks).
bool isOption(std::string_view line);

// Names match as Wine's registry matches them: ASCII and Latin-1 letters without regard to case.
std::u16string folded(std::u16string text);
// A key path as the file stores it, folded: parts separated by one backslash, no empty parts.
std::u16string foldedPath(std::string_view utf8);

// The escaped key name between "[" and "]" that Wine writes for a key path (empty parts dropped).
std::string keyHeaderName(std::string_view utf8Path);
// "[name] <seconds>" and "#time=<FILETIME>" of a key written at `fileTime`.
std::string keyHeaderLine(std::string_view escapedName, std::int64_t fileTime);
std::string keySeconds(std::int64_t fileTime);
std::string keyTimeLine(std::int64_t fileTime);
std::string keyRootComment(std::string_view relativeTo);

// The key named by a "[...]" line: where the escaped name starts (after "["), and the position
// after its closing "]"; nothing when the line is no key header or its name is unterminated.
struct KeyHeader {
    std::size_t nameBegin = 0;
    std::size_t nameEnd = 0; // the position of "]"
};
std::optional<KeyHeader> keyHeaderOf(std::string_view line);

// How the key path of a header compares with a folded clean path, parts compared in order.
struct PathOrder {
    int order = 0;         // <0: the path sorts before the header's path, 0: the same key, >0: after
    bool below = false;    // the header names a key below the path
    bool unusable = false; // a name that decodes to a lone backslash: never matched nor ordered
};
// `nameBegin` is where the name starts (after "["); the header need not be checked first: the
// comparison stops at the first difference, so check keyHeaderOf only when the order matters.
PathOrder comparePath(std::string_view line, std::size_t nameBegin, std::u16string_view foldedKey);
std::u16string decodedKeyPath(std::string_view line, const KeyHeader& header);

// A value line (with its continuation lines): its name as written, its data (type None and no
// data when the data do not parse), and where the line after it begins.
struct ParsedValue {
    bool isValue = false;
    std::u16string name;
    WineValueData data;
    std::size_t next = 0;
};
ParsedValue parseValueAt(std::string_view text, const Line& line);
// Where the line after the value at `line` begins (its hex data may continue on further lines),
// without decoding anything; `line.next` for a line that is no value.
std::size_t continuedValueEnd(std::string_view text, const Line& line);
inline std::size_t valueEnd(std::string_view text, const Line& line)
{
    // Only hex data ("hex:", "hex(<type>):") continue, after a backslash.
    if (!std::memchr(text.data() + line.begin, '\\', line.end - line.begin))
        return line.next;
    return continuedValueEnd(text, line);
}

} // namespace winereg

} // namespace quorvane
