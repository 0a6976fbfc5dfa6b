/*
 * Finds one key in the text of a Wine registry file and reads its options and values. The same
 * pass, scan, serves the search of a whole text and the check of an edited part, and yields byte
 * offsets in a KeyScan. valuesOf, optionsOf and findValue need that KeyScan together with the very
 * text it was made from.
 */
#include "game/wine/registry/regfile/wine_registry_scan.h"

#include "core/text/utf16.h"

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
    bool valid = true;
    forEachItemLine(text, first.next, [&](const ItemLine& item) {
        if (item.lead() == '[')
            return false;
        if (item.lead() == '#' && item.text.substr(item.first).starts_with("#arch=")) {
            const std::string_view value = item.text.substr(item.first + 6);
            // A repeated #arch line with the same value is accepted, but win32 followed by win64
            // clears valid, which also ends the pass.
            valid = (value == "win32" || value == "win64") && (arch.empty() || arch == value);
            arch = std::string(value);
        }
        return valid;
    });
    if (!valid)
        return std::nullopt;
    return arch;
}

namespace {

KeyScan scan(std::string_view text, std::u16string_view key, std::span<const std::size_t> lineStarts, std::size_t from,
             bool untilKeyEnds)
{
    KeyScan scan;
    std::size_t wanted = 0;
    // Offsets below pos had no item beginning there and are skipped uncounted; equal ones each
    // count, as when one splice ends where the next begins. With lineStarts 40, 40, 55 and items
    // at 40 and 60, two of three are met.
    const auto meet = [&](std::size_t pos) {
        while (wanted < lineStarts.size() && lineStarts[wanted] < pos)
            ++wanted;
        while (wanted < lineStarts.size() && lineStarts[wanted] == pos) {
            ++wanted;
            ++scan.lineStartsMet;
        }
    };
    bool inKey = false;
    bool stopped = false;
    const auto header = [&](const ItemLine& item) {
        if (inKey) {
            // Any line led by "[" ends the key, even one that keyHeaderOf rejects further down.
            scan.end = item.line.begin;
            if (untilKeyEnds && wanted == lineStarts.size()) {
                stopped = true;
                return false;
            }
        }
        inKey = false;
        // Most headers sort before the key, or after it once its place is known: for them the
        // comparison stops at the first difference and nothing else is read.
        const PathOrder order = comparePath(item.text, item.first + 1, key);
        // The order is that of the key against the header: below zero, the header sorts after the
        // key. Subkeys do too, so a new Software\A goes before an existing Software\A\B.
        const bool matters = order.order == 0 || order.below || (order.order < 0 && scan.insertAt == KeyScan::npos);
        if (!matters || order.unusable || !keyHeaderOf(item.text))
            return true;
        // A whole scan moves on to each later header of the same key, so the last one wins; a scan
        // of an edited part keeps the first.
        if (order.order == 0 && !(untilKeyEnds && scan.found)) {
            scan.found = inKey = true;
            scan.header = item.line.begin;
            scan.end = text.size();
        }
        scan.hasSubkeys = scan.hasSubkeys || order.below;
        if (order.order < 0 && scan.insertAt == KeyScan::npos)
            scan.insertAt = item.line.begin;
        return true;
    };
    const std::size_t start = std::max(from, lineAt(text, 0).next);
    // The search for brackets does not report the lines between headers, so it serves only when
    // there are no offsets to count.
    if (lineStarts.empty() && !untilKeyEnds) {
        forEachHeaderLine(text, start, header);
        return scan;
    }
    forEachItemLine(text, start, [&](const ItemLine& item) {
        meet(item.line.begin);
        return item.lead() != '[' || header(item);
    });
    // The text's end is a line start that no item reports. After an early stop every offset has
    // already been passed.
    if (!stopped)
        meet(text.size());
    return scan;
}

} // namespace

KeyScan scanForKey(std::string_view text, std::u16string_view key)
{
    return scan(text, key, {}, 0, false);
}

KeyScan scanEditedPart(std::string_view text, std::u16string_view key, std::span<const std::size_t> lineStarts,
                       std::size_t from)
{
    return scan(text, key, lineStarts, from, true);
}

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

// Needs a found key, as the header offset is used without a check. A blank line ends the options
// too.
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
    // An "@" value is parsed with an empty name, so an empty name finds the key's default value.
    const std::u16string wanted = folded(utf8ToUtf16(name));
    std::optional<WineValueData> result;
    for (std::size_t pos = lineAt(text, key.header).next; pos < key.end;) {
        ParsedValue parsed = parseValueAt(text, lineAt(text, pos));
        if (parsed.isValue && folded(std::move(parsed.name)) == wanted)
            result = std::move(parsed.data);
        pos = parsed.next;
    }
    return result;
}

} // namespace quorvane::winereg
