#pragma once

// The text of an INI-format settings file, parsed and edited as bytes in memory. Nothing here
// touches a file: TIniFile reads the file, hands its bytes to these functions and writes back
// what they return.
//
// Layout, in the manner of the Windows private-profile functions:
// - A line ends at LF; a CR right before the LF belongs to the line end. A UTF-8 byte order mark
//   at the start of the text is skipped.
// - Blanks (space, tab, vertical tab, form feed) around names and values are not part of them.
// - "[name]" is a section header (the name ends at the last "]"); ";" starts a comment line; a
//   line with "=" is an entry, the key before the first "=" and the value after it. Other lines,
//   and lines before the first header, belong to no entry and are kept as they stand.
// - A value enclosed in a pair of double quotes, or of single quotes, reads without them.
// - Names compare without regard to letter case. Sections that share a name count as one
//   section in file order; within it the first entry of a key wins.
//
// Edits splice the original text: every byte that an edit does not change stays as it was.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::ini {

enum class LineKind { Blank, Comment, Header, Entry, Other };

// One line of the text as offsets into it. For a header, name is the section name; for an
// entry, name is the key and value the raw value (quotes included), both without blanks.
struct Line {
    LineKind kind = LineKind::Blank;
    std::size_t begin = 0;
    std::size_t contentEnd = 0;  // where the line end (LF or CR LF) starts
    std::size_t end = 0;         // after the line end
    std::size_t nameBegin = 0, nameEnd = 0;
    std::size_t valueBegin = 0, valueEnd = 0;
};

std::vector<Line> parseLines(std::string_view text);

// Which letters compare alike in other case: ASCII always; Latin-1 letters either as UTF-8
// sequences or as single bytes of code page 1252 / ISO 8859-1.
enum class Letters { Ascii, Latin1, Utf8 };

bool sameName(std::string_view a, std::string_view b, Letters letters);
std::string_view trimBlanks(std::string_view text);

// The stored value (quotes removed, not cut), or nothing when the key is missing.
std::optional<std::string> findValue(std::string_view text, std::string_view section,
                                     std::string_view key, Letters letters);

// Key names of a section in file order, each once (first spelling), never an empty one.
std::vector<std::string> keyNames(std::string_view text, std::string_view section, Letters letters);

// Throws quorvane::Exception when an entry line cannot hold this section, key or value.
void checkStorable(std::string_view section, std::string_view key, std::string_view value);

// The text with the value stored, or nothing when it is stored exactly so already. New lines
// take the text's own line end, `newFileLineEnd` when the text has none. Checks its arguments
// as checkStorable does.
std::optional<std::string> withValue(std::string_view text, std::string_view section,
                                     std::string_view key, std::string_view value,
                                     std::string_view newFileLineEnd, Letters letters);

// The text without any entry of the key in the section, or nothing when there is none.
std::optional<std::string> withoutKey(std::string_view text, std::string_view section,
                                      std::string_view key, Letters letters);

// The first `maxBytes` bytes of UTF-8 text, shortened further so as not to split a character.
std::string cutUtf8(std::string text, std::size_t maxBytes);

} // namespace quorvane::ini
