#pragma once

// The text of an INI-format settings file, parsed and edited as bytes in memory. Nothing here
// touches a file: TIniFile reads the file, hands its text to these functions and writes back
// what they return. The text is UTF-8 or an 8-bit code page; `Letters` says which, for letter case.
//
// Layout, in the manner of the Windows private-profile functions:
// - A line ends at LF. After the last LF of the text (all of a file without LF), a line ends at
//   CR. CRs before an LF, like every blank (space, tab, vertical tab, form feed, CR, Ctrl-Z)
//   around names and values, are not part of them. A UTF-8 byte order mark is skipped.
// - "[name]" is a section header (the name ends at the last "]"); ";" starts a comment line; a
//   line with "=" is an entry, the key before the first "=" and the value after it. Lines before
//   the first header belong to no section and are kept as they stand.
// - Any other line of a section names a key without a value, the whole line its name: reading
//   that key there finds nothing, writing it makes the line its entry, deleting it removes the
//   line, and it is not listed among the keys, all as the Windows functions have it.
// - A name or value ends at a NUL. A value enclosed in a pair of double quotes, or of single
//   quotes, reads without them.
// - Names compare without regard to letter case (sameName of core/text/letter_case.h). Sections
//   that share a name count as one section in file order; within it the first line of a key wins.
//
// Edits splice the original text: every byte that an edit does not change stays as it was, and
// no line is added in a way that would join lines that stood apart.

#include "core/text/letter_case.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::ini {

enum class LineKind { Blank, Comment, Header, Entry, Other };

// One line of the text as offsets into it. For a header, name is the section name; for an
// entry, name is the key and value the raw value (quotes included, up to the end of the line);
// for an Other line, name is the line. Both without blanks around them; the name ends at a NUL.
struct Line {
    LineKind kind = LineKind::Blank;
    std::size_t begin = 0;
    std::size_t contentEnd = 0; // where the line end (LF, or CR after the last LF) starts
    std::size_t end = 0;        // after the line end
    std::size_t nameBegin = 0, nameEnd = 0;
    std::size_t valueBegin = 0, valueEnd = 0;
};

// The lines from `from` to `to` (which must be line starts), one at a time.
class LineScanner {
public:
    LineScanner(std::string_view text, std::size_t from, std::size_t to);
    bool next(Line& line);

private:
    std::string_view text_;
    std::size_t pos_;
    std::size_t to_;
    std::size_t lastLf_;
};

std::vector<Line> parseLines(std::string_view text);

std::string_view trimBlanks(std::string_view text);

// The sections of a text, found by one pass over its lines that looks at headers only, so that
// each operation reads just the lines of the section it needs.
class Index {
public:
    struct Section {
        Line headerLine;
        std::size_t bodyEnd = 0; // where the next header line begins, or the end of the text
    };

    explicit Index(std::string_view text);

    // The sections of that name, in file order.
    std::vector<const Section*> named(std::string_view text, std::string_view section, Letters letters) const;
    std::size_t lastLf() const { return lastLf_; }
    const std::vector<Section>& sections() const { return sections_; }

private:
    std::vector<Section> sections_;
    std::size_t lastLf_;
};

// The stored value (quotes removed, not cut), or nothing when the key is missing.
std::optional<std::string> findValue(std::string_view text, std::string_view section, std::string_view key,
                                     Letters letters);
std::optional<std::string> findValue(std::string_view text, const Index& index, std::string_view section,
                                     std::string_view key, Letters letters);

// Whether a line of the section names the key (an entry, or the name alone).
bool holdsKey(std::string_view text, const Index& index, std::string_view section, std::string_view key,
              Letters letters);

// Key names of the entries of a section in file order, each once (first spelling), never an empty one.
std::vector<std::string> keyNames(std::string_view text, std::string_view section, Letters letters);
std::vector<std::string> keyNames(std::string_view text, const Index& index, std::string_view section, Letters letters);
// The same as views into the text, for callers that keep the text.
std::vector<std::string_view> keyNameViews(std::string_view text, const Index& index, std::string_view section,
                                           Letters letters);

// Throws quorvane::Exception when an entry line cannot hold this section, key or value.
void checkStorable(std::string_view section, std::string_view key, std::string_view value);

// The text with the value stored, or nothing when it is stored exactly so already (found out
// without copying the text). New lines take the text's own line end, `newFileLineEnd` when the
// text has none. Checks its arguments as checkStorable does.
std::optional<std::string> withValue(std::string_view text, std::string_view section, std::string_view key,
                                     std::string_view value, std::string_view newFileLineEnd, Letters letters);
std::optional<std::string> withValue(std::string_view text, const Index& index, std::string_view section,
                                     std::string_view key, std::string_view value, std::string_view newFileLineEnd,
                                     Letters letters);

// The text without any entry of the key in the section, or nothing when there is none.
std::optional<std::string> withoutKey(std::string_view text, std::string_view section, std::string_view key,
                                      Letters letters);
std::optional<std::string> withoutKey(std::string_view text, const Index& index, std::string_view section,
                                      std::string_view key, Letters letters);

} // namespace quorvane::ini
