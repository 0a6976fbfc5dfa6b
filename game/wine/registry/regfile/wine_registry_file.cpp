#include "game/wine/registry/regfile/wine_registry_file.h"

#include "core/text/utf16.h"

#include <algorithm>

namespace quorvane {

namespace {

using namespace winereg;

// One change of the text: `removed` bytes at `at` give way to `inserted`.
struct Splice {
    std::size_t at = 0;
    std::size_t removed = 0;
    std::string inserted;
    bool wholeLines = true;                 // begins and ends at line starts in both texts
    std::size_t header = std::string::npos; // where a key header line begins in `inserted`
};

struct Spliced {
    std::string text;
    std::vector<std::size_t> lineStarts; // where each whole-line splice begins and ends in `text`
    bool firstAtLineStart = false;       // the first splice is a whole-line one before the text's end
    std::size_t header = std::string::npos;
};

Spliced apply(std::string_view text, std::vector<Splice> splices)
{
    std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.at < b.at; });
    Spliced out;
    std::size_t size = text.size();
    for (const Splice& splice : splices)
        size += splice.inserted.size();
    out.text.reserve(size);
    // (At the end of the text a value cut short may still ask for more lines.)
    out.firstAtLineStart = !splices.empty() && splices.front().wholeLines && splices.front().at < text.size();
    std::size_t from = 0;
    for (const Splice& splice : splices) {
        out.text.append(text.substr(from, splice.at - from));
        if (splice.wholeLines)
            out.lineStarts.push_back(out.text.size());
        if (splice.header != std::string::npos)
            out.header = out.text.size() + splice.header;
        out.text += splice.inserted;
        from = splice.at + splice.removed;
        // (A last line without a line end gets one from a splice of its own.)
        if (splice.wholeLines && (out.text.empty() || out.text.back() == '\n'))
            out.lineStarts.push_back(out.text.size());
    }
    out.text.append(text.substr(from));
    return out;
}

// The line end of the line that ends just before `next`.
std::string_view lineEndBefore(std::string_view text, std::size_t next)
{
    if (next == 0 || text[next - 1] != '\n')
        return {};
    return next >= 2 && text[next - 2] == '\r' ? text.substr(next - 2, 2) : text.substr(next - 1, 1);
}

// New lines at a line start; at the end of a text whose last line has no line end, that line
// gets one first.
void insertLines(std::vector<Splice>& splices, std::string_view text, std::size_t at, std::string lines,
                 std::size_t header = std::string::npos)
{
    const bool ended = std::any_of(splices.begin(), splices.end(), [&](const Splice& s) { return !s.wholeLines; });
    if (at == text.size() && !text.empty() && text.back() != '\n' && !ended)
        splices.push_back({at, 0, "\n", false});
    splices.push_back({at, 0, std::move(lines), true, header});
}

std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// A new key's header and time lines with `valueLines`: before the first key that sorts after it,
// else at the end, each time with a blank line between keys.
void addKeyLines(std::vector<Splice>& splices, std::string_view text, const KeyScan& key, std::string_view path,
                 std::int64_t fileTime, const std::string& valueLines)
{
    const std::string block =
        keyHeaderLine(keyHeaderName(path), fileTime) + "\n" + keyTimeLine(fileTime) + "\n" + valueLines;
    if (key.insertAt == KeyScan::npos)
        insertLines(splices, text, text.size(), "\n" + block, 1);
    else
        insertLines(splices, text, key.insertAt, block + "\n", 0);
}

bool holdsNul(std::string_view s)
{
    return s.find('\0') != std::string_view::npos;
}

struct NamedData {
    std::u16string name;
    WineValueData data;
    bool operator==(const NamedData&) const = default;
};

std::vector<NamedData> valuesExcept(const std::vector<KeyValue>& values, std::u16string_view foldedName)
{
    std::vector<NamedData> out;
    for (const KeyValue& value : values)
        if (value.foldedName != foldedName)
            out.push_back({value.name, value.data});
    return out;
}

// The spliced text reads back as intended: the file still loads with the same #arch, every
// splice begins and ends a line of its own (so every untouched line, copied byte for byte,
// reads as before), and the key's header is where it was put.
std::optional<KeyScan> readBack(std::string_view before, const Spliced& after, std::u16string_view foldedKey,
                                std::size_t expectedHeader)
{
    if (registryArch(after.text) != registryArch(before))
        return std::nullopt;
    // The text before the first splice is the old one, and the old scan met the splice's start
    // as a line start (what goes at the end of the text is checked from the start). After the
    // last splice, once it begins a line, the old lines follow and read as before; the old scan
    // found no header of the key after the one edited.
    const std::size_t from = after.firstAtLineStart ? after.lineStarts.front() : 0;
    KeyScan key = scanEditedPart(after.text, foldedKey, after.lineStarts, from);
    if (!key.found || key.header != expectedHeader || key.lineStartsMet != after.lineStarts.size())
        return std::nullopt;
    return key;
}

} // namespace

EditedText withKey(std::string_view text, const KeyScan& key, std::string_view path, std::int64_t fileTime)
{
    if (holdsNul(path))
        return {RegistryEdit::Refused, {}, {}};
    const std::u16string foldedKey = foldedPath(path);
    if (key.exists(foldedKey))
        return {};
    std::vector<Splice> splices;
    addKeyLines(splices, text, key, path, fileTime, {});
    Spliced result = apply(text, std::move(splices));
    std::optional<KeyScan> again = readBack(text, result, foldedKey, result.header);
    if (!again)
        return {RegistryEdit::Refused, {}, {}};
    return {RegistryEdit::Changed, std::move(result.text), *again};
}

EditedText withValue(std::string_view text, const KeyScan& key, std::string_view path, std::string_view name,
                     const WineValueData& data, std::int64_t fileTime)
{
    if (holdsNul(path) || holdsNul(name))
        return {RegistryEdit::Refused, {}, {}};
    const std::u16string foldedKey = foldedPath(path);
    const std::u16string valueName = utf8ToUtf16(name);
    const std::u16string wanted = folded(valueName);
    std::vector<Splice> splices;
    std::vector<KeyValue> before;
    std::u16string storedName = valueName;
    std::size_t expectedHeader = key.header;
    if (!key.found) {
        addKeyLines(splices, text, key, path, fileTime, joinedLines(wineValueLines(valueName, data)));
    } else {
        before = valuesOf(text, key);
        const auto last =
            std::find_if(before.rbegin(), before.rend(), [&](const KeyValue& v) { return v.foldedName == wanted; });
        if (last != before.rend() && last->data == data)
            return {};

        // The key's time: its header line and its first #time line (one is added when missing).
        const Line header = lineAt(text, key.header);
        const std::string_view headerText = lineText(text, header);
        const std::size_t nameEnd = keyHeaderOf(headerText)->nameEnd;
        splices.push_back({header.begin, header.next - header.begin,
                           std::string(headerText.substr(0, nameEnd + 1)) + " " + keySeconds(fileTime)
                               + std::string(lineEndBefore(text, header.next))});
        const KeyOptions options = optionsOf(text, key);
        if (options.timeLine != KeyScan::npos) {
            const Line time = lineAt(text, options.timeLine);
            splices.push_back({time.begin, time.next - time.begin,
                               keyTimeLine(fileTime) + std::string(lineEndBefore(text, time.next))});
        } else {
            insertLines(splices, text, header.next, keyTimeLine(fileTime) + "\n");
        }

        // The last value of that name is replaced where it stands (keeping its line end) and
        // earlier ones go; a new value goes to its sorted place.
        if (last != before.rend()) {
            storedName = last->name;
            for (auto value = std::next(last); value != before.rend(); ++value)
                if (value->foldedName == wanted)
                    splices.push_back({value->begin, value->next - value->begin, {}});
            std::string lines = joinedLines(wineValueLines(storedName, data));
            lines.pop_back();
            lines += lineEndBefore(text, last->next);
            splices.push_back({last->begin, last->next - last->begin, std::move(lines)});
        } else {
            std::size_t at = options.afterOptions;
            for (const KeyValue& value : before) {
                if (wanted < value.foldedName) {
                    at = value.begin;
                    break;
                }
                at = value.next;
            }
            insertLines(splices, text, at, joinedLines(wineValueLines(valueName, data)));
        }
    }

    Spliced result = apply(text, std::move(splices));
    if (!key.found)
        expectedHeader = result.header;
    const std::optional<KeyScan> again = readBack(text, result, foldedKey, expectedHeader);
    if (!again)
        return {RegistryEdit::Refused, {}, {}};
    const std::vector<KeyValue> after = valuesOf(result.text, *again);
    const auto written =
        std::count_if(after.begin(), after.end(), [&](const KeyValue& v) { return v.foldedName == wanted; });
    const auto value =
        std::find_if(after.begin(), after.end(), [&](const KeyValue& v) { return v.foldedName == wanted; });
    if (written != 1 || value->name != storedName || value->data != data
        || valuesExcept(after, wanted) != valuesExcept(before, wanted))
        return {RegistryEdit::Refused, {}, {}};
    return {RegistryEdit::Changed, std::move(result.text), *again};
}

std::string emptyRegistryText(std::string_view relativeTo, std::string_view arch)
{
    std::string text = std::string(kFileHeader) + "\n" + keyRootComment(relativeTo) + "\n";
    if (!arch.empty())
        text += "\n#arch=" + std::string(arch) + "\n";
    return text;
}

} // namespace quorvane
