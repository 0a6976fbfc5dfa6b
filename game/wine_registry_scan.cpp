/*
 * Walks the text of a Wine registry file by line and reports byte offsets into it. scanForKey and
 * scanEditedPart run the same loop and yield a KeyScan; valuesOf, optionsOf and findValue then
 * read only the stretch from its header to its end. A KeyScan therefore goes with exactly the text
 * it came from and is stale once that text is edited. registryArch stands apart: it checks the
 * text's first line, looks for NULs and reads the options before the first key.
 */
#include "game/wine_registry_scan.h"

#include <algorithm>
#include <cstring>

namespace quorvane::winereg {

std::optional<std::string> registryArch(std::string_view text)
{
    const Line first = lineAt(text, 0);
    if (text.empty() || lineText(text, first) != kFileHeader || std::memchr(text.data(), '\0', text.size()))
        return std::nullopt;
    // Global options count only before the first key.
    std::string arch;
    for (std::size_t pos = first.next; pos < text.size();) {
        const Line line = lineAt(text, pos);
        const std::string_view s = lineText(text, line);
        const std::size_t p = skipSpaces(s, 0);
        pos = line.next;
        if (p >= s.size())
            continue;
        if (s[p] == '[')
            break;
        // A value above the first key is stepped over whole, so that a continuation line of its
        // data is not read as a header or an option.
        if (s[p] == '@' || s[p] == '"') {
            pos = valueEnd(text, line);
        } else if (s.substr(p).starts_with("#arch=")) {
            const std::string_view value = s.substr(p + 6);
            // Repeating the same option is fine, a contradiction is not: win64 twice gives win64,
            // win32 followed by win64 gives nothing.
            if ((value != "win32" && value != "win64") || (!arch.empty() && arch != value))
                return std::nullopt;
            arch = std::string(value);
        }
    }
    return arch;
}

namespace {

KeyScan scan(std::string_view text, std::u16string_view key, std::span<const std::size_t> lineStarts,
             std::size_t from, bool untilKeyEnds)
{
    KeyScan scan;
    std::size_t wanted = 0;
    bool inKey = false;
    // A `from` of 0 still starts after the file header line.
    std::size_t pos = std::max(from, lineAt(text, 0).next);
    for (;;) {
        // Offsets the last step jumped over lay inside a value's data and are dropped uncounted.
        // With line starts 40 and 60 and a value that runs from 40 to 75, 40 is met and 60 is not.
        while (wanted < lineStarts.size() && lineStarts[wanted] < pos)
            ++wanted;
        while (wanted < lineStarts.size() && lineStarts[wanted] == pos) {
            ++wanted;
            ++scan.lineStartsMet;
        }
        // Tested only after the offsets above, so that a line start equal to the text's size still
        // counts as met.
        if (pos >= text.size())
            break;
        const Line line = lineAt(text, pos);
        const std::string_view s = lineText(text, line);
        const std::size_t p = skipSpaces(s, 0);
        pos = line.next;
        if (p >= s.size())
            continue;
        if (s[p] == '[') {
            if (inKey) {
                scan.end = line.begin;
                if (untilKeyEnds && wanted == lineStarts.size())
                    break;
            }
            // Cleared before the header is judged: even a header that is skipped below ends the
            // key above it.
            inKey = false;
            // Most headers sort before the key, or after it once its place is known: for them
            // the comparison stops at the first difference and nothing else is read.
            const PathOrder order = comparePath(s, p + 1, key);
            // A negative order means that the header's key sorts after the wanted one; only the
            // first such header matters, as the place to insert.
            const bool matters = order.order == 0 || order.below || (order.order < 0 && scan.insertAt == KeyScan::npos);
            if (!matters || order.unusable || !keyHeaderOf(s))
                continue;
            // A full scan lets a later header of the same key replace the earlier one, while a
            // scan of an edited part keeps the first. The end stays at the text's size unless
            // another header follows.
            if (order.order == 0 && !(untilKeyEnds && scan.found)) {
                scan.found = inKey = true;
                scan.header = line.begin;
                scan.end = text.size();
            }
            scan.hasSubkeys = scan.hasSubkeys || order.below;
            if (order.order < 0 && scan.insertAt == KeyScan::npos)
                scan.insertAt = line.begin;
        } else if (s[p] == '@' || s[p] == '"') {
            pos = valueEnd(text, line);
        }
    }
    return scan;
}

} // namespace

// Runs to the end of the text, since the last header of the key counts and a subkey may stand
// anywhere.
KeyScan scanForKey(std::string_view text, std::u16string_view key)
{
    return scan(text, key, {}, 0, false);
}

// hasSubkeys and insertAt describe only the part that was passed here, not the whole text.
KeyScan scanEditedPart(std::string_view text, std::u16string_view key, std::span<const std::size_t> lineStarts,
                       std::size_t from)
{
    return scan(text, key, lineStarts, from, true);
}

// Repeated names stay separate entries in file order; lines that hold no value are left out.
std::vector<KeyValue> valuesOf(std::string_view text, const KeyScan& key)
{
    std::vector<KeyValue> values;
    if (!key.found)
        return values;
    for (std::size_t pos = lineAt(text, key.header).next; pos < key.end;) {
        ParsedValue parsed = parseValueAt(text, lineAt(text, pos));
        if (parsed.isValue)
            values.push_back({pos, parsed.next, parsed.name, folded(parsed.name), std::move(parsed.data)});
        pos = parsed.next;
    }
    return values;
}

// Needs a key that was found, because header and end are npos otherwise.
KeyOptions optionsOf(std::string_view text, const KeyScan& key)
{
    KeyOptions options;
    std::size_t pos = lineAt(text, key.header).next;
    while (pos < key.end) {
        const Line line = lineAt(text, pos);
        const std::string_view s = lineText(text, line);
        if (!isOption(s))
            break;
        if (options.timeLine == KeyScan::npos && s.substr(skipSpaces(s, 0)).starts_with("#time="))
            options.timeLine = pos;
        pos = line.next;
    }
    // Equals key.end when nothing but options follows the header.
    options.afterOptions = pos;
    return options;
}

std::optional<WineValueData> findValue(std::string_view text, std::u16string_view foldedKey, std::string_view name)
{
    return findValue(text, scanForKey(text, foldedKey), name);
}

std::optional<WineValueData> findValue(std::string_view text, const KeyScan& key, std::string_view name)
{
    if (!key.found)
        return std::nullopt;
    const std::u16string wanted = folded(utf8ToU16(name));
    std::optional<WineValueData> result;
    for (std::size_t pos = lineAt(text, key.header).next; pos < key.end;) {
        ParsedValue parsed = parseValueAt(text, lineAt(text, pos));
        // The loop goes on after a match, so that a later value of the same name replaces the
        // result.
        if (parsed.isValue && folded(std::move(parsed.name)) == wanted)
            result = std::move(parsed.data);
        pos = parsed.next;
    }
    return result;
}

} // namespace quorvane::winereg
