#include "slots/ini_text.h"

#include "core/exception.h"

#include <unordered_set>

namespace quorvane::ini {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool holdsLineBreakOrNul(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string folded(std::string_view text, Letters letters)
{
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (letters == Letters::Latin1 && c >= 0xC0 && c <= 0xDE && c != 0xD7) {
            out[i] = static_cast<char>(c + 32);
        } else if (letters == Letters::Utf8 && c == 0xC3 && i + 1 < out.size()) {
            // U+00C0..U+00DE (without U+00D7) are C3 80..C3 9E; their small letters are 0x20 on.
            const auto d = static_cast<unsigned char>(out[i + 1]);
            if (d >= 0x80 && d <= 0x9E && d != 0x97)
                out[i + 1] = static_cast<char>(d + 32);
            if (d >= 0x80 && d <= 0xBF)
                ++i;
        }
    }
    return out;
}

bool enclosedInQuotes(std::string_view raw)
{
    return raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front();
}

std::string_view unquoted(std::string_view raw)
{
    return enclosedInQuotes(raw) ? raw.substr(1, raw.size() - 2) : raw;
}

bool needsQuotes(std::string_view value)
{
    return !value.empty() && (isBlank(value.front()) || isBlank(value.back()) || enclosedInQuotes(value));
}

std::string_view name(std::string_view text, const Line& line)
{
    return text.substr(line.nameBegin, line.nameEnd - line.nameBegin);
}

std::string_view rawValue(std::string_view text, const Line& line)
{
    return text.substr(line.valueBegin, line.valueEnd - line.valueBegin);
}

std::string_view lineEndOf(std::string_view text, const std::vector<Line>& lines,
                           std::string_view newFileLineEnd)
{
    for (const Line& line : lines) {
        if (line.end > line.contentEnd)
            return text[line.contentEnd] == '\r' ? "\r\n" : "\n";
    }
    return newFileLineEnd;
}

// Calls visit(index) for every entry line that lies in the named section.
template <typename Visit>
void forEachEntryIn(std::string_view text, const std::vector<Line>& lines, std::string_view section,
                    Letters letters, Visit visit)
{
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == LineKind::Header)
            inSection = sameName(name(text, lines[i]), section, letters);
        else if (inSection && lines[i].kind == LineKind::Entry)
            visit(i);
    }
}

} // namespace

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::vector<Line> parseLines(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (pos < text.size()) {
        Line line;
        line.begin = pos;
        const std::size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) {
            line.contentEnd = line.end = text.size();
        } else {
            line.end = lf + 1;
            line.contentEnd = (lf > pos && text[lf - 1] == '\r') ? lf - 1 : lf;
        }
        std::size_t b = line.begin;
        std::size_t e = line.contentEnd;
        while (b < e && isBlank(text[b]))
            ++b;
        while (e > b && isBlank(text[e - 1]))
            --e;

        const auto setName = [&](std::size_t from, std::size_t to) {
            const std::string_view trimmed = trimBlanks(text.substr(from, to - from));
            line.nameBegin = static_cast<std::size_t>(trimmed.data() - text.data());
            line.nameEnd = line.nameBegin + trimmed.size();
        };
        if (b == e) {
            line.kind = LineKind::Blank;
        } else if (text[b] == ';') {
            line.kind = LineKind::Comment;
        } else if (text[b] == '[') {
            const std::size_t close = text.substr(b, e - b).rfind(']');
            if (close != std::string_view::npos && close > 0) {
                line.kind = LineKind::Header;
                setName(b + 1, b + close);
            } else {
                line.kind = LineKind::Other;
            }
        } else if (const std::size_t eq = text.substr(b, e - b).find('='); eq != std::string_view::npos) {
            line.kind = LineKind::Entry;
            setName(b, b + eq);
            std::size_t v = b + eq + 1;
            while (v < e && isBlank(text[v]))
                ++v;
            line.valueBegin = v;
            line.valueEnd = e;
        } else {
            line.kind = LineKind::Other;
        }
        lines.push_back(line);
        pos = line.end;
    }
    return lines;
}

bool sameName(std::string_view a, std::string_view b, Letters letters)
{
    return a.size() == b.size() && folded(a, letters) == folded(b, letters);
}

std::optional<std::string> findValue(std::string_view text, std::string_view section,
                                     std::string_view key, Letters letters)
{
    section = trimBlanks(section);
    key = trimBlanks(key);
    if (key.empty())
        return std::nullopt;
    const std::vector<Line> lines = parseLines(text);
    std::optional<std::string> found;
    forEachEntryIn(text, lines, section, letters, [&](std::size_t i) {
        if (!found && sameName(name(text, lines[i]), key, letters))
            found = std::string(unquoted(rawValue(text, lines[i])));
    });
    return found;
}

std::vector<std::string> keyNames(std::string_view text, std::string_view section, Letters letters)
{
    const std::vector<Line> lines = parseLines(text);
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    forEachEntryIn(text, lines, trimBlanks(section), letters, [&](std::size_t i) {
        const std::string_view key = name(text, lines[i]);
        if (!key.empty() && seen.insert(folded(key, letters)).second)
            names.emplace_back(key);
    });
    return names;
}

void checkStorable(std::string_view section, std::string_view key, std::string_view value)
{
    if (holdsLineBreakOrNul(section) || trimBlanks(section).empty())
        throw Exception("The settings file cannot hold a section named '" + std::string(section) + "'");
    if (holdsLineBreakOrNul(key))
        throw Exception("The server name cannot be stored in the database: it must not hold a line break or a NUL character");
    const std::string_view trimmed = trimBlanks(key);
    if (trimmed.empty())
        throw Exception("An empty server name cannot be stored in the database");
    if (trimmed.find('=') != std::string_view::npos || trimmed.front() == '[' || trimmed.front() == ';')
        throw Exception("The server name '" + std::string(key)
                        + "' cannot be stored in the database: names must not contain '=' or begin with '[' or ';'");
    if (holdsLineBreakOrNul(value))
        throw Exception("The text for '" + std::string(trimmed)
                        + "' cannot be stored in the database: it must not hold a line break or a NUL character");
}

std::optional<std::string> withValue(std::string_view text, std::string_view section,
                                     std::string_view key, std::string_view value,
                                     std::string_view newFileLineEnd, Letters letters)
{
    checkStorable(section, key, value);
    section = trimBlanks(section);
    key = trimBlanks(key);
    const std::string stored = needsQuotes(value) ? '"' + std::string(value) + '"' : std::string(value);

    const std::vector<Line> lines = parseLines(text);
    std::optional<std::size_t> match, lastEntry, lastHeader;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == LineKind::Header && sameName(name(text, lines[i]), section, letters))
            lastHeader = i;
    }
    forEachEntryIn(text, lines, section, letters, [&](std::size_t i) {
        if (!match && sameName(name(text, lines[i]), key, letters))
            match = i;
        lastEntry = i;
    });

    std::string result(text);
    if (match) {
        const Line& line = lines[*match];
        if (unquoted(rawValue(text, line)) == value)
            return std::nullopt;
        result.replace(line.valueBegin, line.valueEnd - line.valueBegin, stored);
        return result;
    }

    const std::string lineEnd(lineEndOf(text, lines, newFileLineEnd));
    const bool lastLineOpen = !lines.empty() && lines.back().end == lines.back().contentEnd;
    const std::string entry = std::string(key) + '=' + stored + lineEnd;
    if (lastHeader) {
        // Trailing blank and comment lines stay below the new entry: they tend to belong to
        // what follows.
        const Line& anchor = lines[lastEntry ? *lastEntry : *lastHeader];
        const bool open = anchor.end == anchor.contentEnd;
        result.insert(anchor.end, (open ? lineEnd : std::string()) + entry);
    } else {
        result += (lastLineOpen ? lineEnd : std::string()) + '[' + std::string(section) + ']' + lineEnd + entry;
    }
    return result;
}

std::optional<std::string> withoutKey(std::string_view text, std::string_view section,
                                      std::string_view key, Letters letters)
{
    key = trimBlanks(key);
    if (key.empty())
        return std::nullopt;
    const std::vector<Line> lines = parseLines(text);
    std::vector<std::size_t> doomed;
    forEachEntryIn(text, lines, trimBlanks(section), letters, [&](std::size_t i) {
        if (sameName(name(text, lines[i]), key, letters))
            doomed.push_back(i);
    });
    if (doomed.empty())
        return std::nullopt;
    std::string result;
    result.reserve(text.size());
    std::size_t kept = 0;
    for (std::size_t i : doomed) {
        result.append(text.substr(kept, lines[i].begin - kept));
        kept = lines[i].end;
    }
    result.append(text.substr(kept));
    return result;
}

std::string cutUtf8(std::string text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t cut = maxBytes;
    while (cut > 0 && maxBytes - cut < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

} // namespace quorvane::ini
