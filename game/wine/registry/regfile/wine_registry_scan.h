#pragma once

// Finding one key or one value in the text of a Wine registry file without decoding the rest:
// lines are classified by their first character, key names are compared as they are decoded
// (stopping at the first difference), and only the values of the wanted key are decoded.

#include "game/wine/registry/regfile/wine_registry_text.h"

#include <algorithm>
#include <cstring>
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

// Calls visit(ItemLine) for each line that forEachItemLine would pass whose first non-blank
// character is "[", until visit returns false. It goes from "[" to "[" rather than line by line:
// a "[" that only blanks precede on its line begins such a line unless a value's data continue
// onto it, and that needs a backslash on the line before; only then are the lines since the last
// line known to begin an item read one by one.
template <class Visit>
void forEachHeaderLine(std::string_view text, std::size_t from, Visit&& visit)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; };
    std::size_t itemStart = from; // a line that begins an item; every line before it is judged
    for (std::size_t pos = from; pos < text.size();) {
        const void* found = std::memchr(text.data() + pos, '[', text.size() - pos);
        if (!found)
            return;
        const auto bracket = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        pos = bracket + 1;
        std::size_t begin = bracket;
        while (begin > itemStart && blank(text[begin - 1]))
            --begin;
        if (begin < itemStart || (begin > itemStart && text[begin - 1] != '\n'))
            continue;
        if (begin > itemStart) {
            std::size_t before = begin - 1; // the line end of the line before
            while (before > itemStart && text[before - 1] != '\n' && text[before - 1] != '\\')
                --before;
            if (before > itemStart && text[before - 1] == '\\') {
                forEachItemLine(text, itemStart, [&](const ItemLine& item) {
                    itemStart = item.line.begin;
                    return item.line.begin < begin;
                });
                if (itemStart < begin) // the text ended inside a value's data
                    return;
                if (itemStart > begin) {
                    pos = std::max(pos, itemStart);
                    continue;
                }
            }
        }
        const Line line = lineAt(text, begin);
        if (!visit(ItemLine{line, lineText(text, line), bracket - begin}))
            return;
        itemStart = line.next;
        pos = std::max(pos, line.next);
    }
}

// The #arch option of a text that Wine would load: "win32", "win64", or empty when it has none.
// Nothing when Wine would not load it (another first line, a NUL, an unknown or conflicting
// #arch before the first key).
std::optional<std::string> registryArch(std::string_view text);

struct KeyScan {
    static constexpr std::size_t npos = std::string_view::npos;

    bool found = false;            // a key header names exactly this key (the last one counts)
    std::size_t header = npos;     // where that header line begins
    std::size_t end = npos;        // where that key's lines end: the next header line or the text's end
    bool hasSubkeys = false;       // a key below it has a header (Wine leaves out keys that hold only subkeys)
    std::size_t insertAt = npos;   // the first header, in file order, of a key that sorts after it; npos: none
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
