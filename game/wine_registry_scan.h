#pragma once

// Finding one key or one value in the text of a Wine registry file without decoding the rest:
// lines are classified by their first character, key names are compared as they are decoded
// (stopping at the first difference), and only the values of the wanted key are decoded.

#include "game/wine_registry_text.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::winereg {

inline constexpr std::string_view kFileHeader = "WINE REGISTRY Version 2";

// A line that begins something: a key header, an option, a comment, a blank line, or a value
// (with the lines its hex data continues on).
struct ItemLine {
    Line line;
    std::string_view text;
    std::size_t first = 0; // its first non-blank character; the text's size when it is blank

    char lead() const { return first < text.size() ? text[first] : '\0'; }
    bool startsValue() const { return lead() == '@' || lead() == '"'; }
};

// Calls visit(ItemLine) for each such line from `from` (a line start) on, until visit returns
// false; lines that continue a value's data are passed over with it.
template <class Visit>
void forEachItemLine(std::string_view text, std::size_t from, Visit&& visit)
{
    for (std::size_t pos = from; pos < text.size();) {
        const Line line = lineAt(text, pos);
        const ItemLine item{line, lineText(text, line), skipSpaces(lineText(text, line), 0)};
        if (!visit(item))
            return;
        pos = item.startsValue() ? valueEnd(text, line) : line.next;
    }
}

// The #arch option of a text that Wine would load: "win32", "win64", or empty when it has none.
// Nothing when Wine would not load it (another first line, a NUL, an unknown or conflicting
// #arch before the first key).
std::optional<std::string> registryArch(std::string_view text);

struct KeyScan {
    static constexpr std::size_t npos = std::string_view::npos;

    bool found = false;           // a key header names exactly this key (the last one counts)
    std::size_t header = npos;    // where that header line begins
    std::size_t end = npos;       // where that key's lines end: the next header line or the text's end
    bool hasSubkeys = false;      // a key below it has a header (Wine leaves out keys that hold only subkeys)
    std::size_t insertAt = npos;  // the first header, in file order, of a key that sorts after it; npos: none
    std::size_t lineStartsMet = 0; // how many of the given line starts the scan met as line starts

    bool exists(std::u16string_view foldedKey) const { return foldedKey.empty() || found || hasSubkeys; }
};

// One pass over the text for the key `foldedKey` (see foldedPath).
KeyScan scanForKey(std::string_view text, std::u16string_view foldedKey);

// A pass over part of a text that was edited: from `from` (a line start that no value's data
// continues into) until the first header after the key once every offset of `lineStarts`
// (ascending) is passed. It counts the offsets it meets as line starts (not inside a value's
// data); `found`, `header` and `end` hold for the key's first header in that part.
KeyScan scanEditedPart(std::string_view text, std::u16string_view foldedKey, std::span<const std::size_t> lineStarts,
                       std::size_t from);

// A value of the found key, decoded.
struct KeyValue {
    std::size_t begin = 0; // its first line
    std::size_t next = 0;  // the line after its last
    std::u16string name;   // as written
    std::u16string foldedName;
    WineValueData data;
};
std::vector<KeyValue> valuesOf(std::string_view text, const KeyScan& key);

// Option lines right after the key's header: where the first "#time=" line begins, and where
// the first line that is no option begins.
struct KeyOptions {
    std::size_t timeLine = KeyScan::npos;
    std::size_t afterOptions = 0;
};
KeyOptions optionsOf(std::string_view text, const KeyScan& key);

// The value's data in the key (the last value of that name counts); nothing when either is missing.
std::optional<WineValueData> findValue(std::string_view text, const KeyScan& key, std::string_view name);
std::optional<WineValueData> findValue(std::string_view text, std::u16string_view foldedKey, std::string_view name);

} // namespace quorvane::winereg
