#include "slots/ini_text.h"

#include "core/exception.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quorvane::ini {

namespace {

constexpr std::size_t none = std::string_view::npos;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\x1A';
}

bool holdsLineBreakOrNul(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Where `c` first stands in [from, to), else `to`.
std::size_t position(std::string_view text, std::size_t from, std::size_t to, char c)
{
    const void* found = std::memchr(text.data() + from, c, to - from);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : to;
}

std::string_view upToNul(std::string_view text)
{
    return text.substr(0, text.find('\0'));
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

// What a reader gets: the value ends at a NUL, then its quotes go.
std::string_view storedValue(std::string_view text, const Line& line)
{
    return unquoted(upToNul(text.substr(line.valueBegin, line.valueEnd - line.valueBegin)));
}

// Calls visit(line) for every line of the named sections that names a key (an entry, or a line
// without "=" that the Windows functions take as a key without a value), in file order, until it
// returns false.
template <typename Visit>
void forEachKeyLineIn(std::string_view text, const Index& index, std::string_view section, Letters letters, Visit visit)
{
    for (const Index::Section* s : index.named(text, section, letters)) {
        LineScanner scanner(text, s->headerLine.end, s->bodyEnd);
        for (Line line; scanner.next(line);) {
            if ((line.kind == LineKind::Entry || line.kind == LineKind::Other) && !visit(line))
                return;
        }
    }
}

// The first line of the section that names the key: the one the Windows functions read and write.
std::optional<Line> keyLine(std::string_view text, const Index& index, std::string_view section, std::string_view key,
                            Letters letters)
{
    std::optional<Line> found;
    forEachKeyLineIn(text, index, trimBlanks(section), letters, [&](const Line& line) {
        if (sameName(name(text, line), key, letters))
            found = line;
        return !found;
    });
    return found;
}

// The line end the text uses: that of its first LF line, CR when it has only CR lines.
std::string lineEndOf(std::string_view text, std::string_view newFileLineEnd)
{
    const std::size_t lf = text.find('\n');
    if (lf != none)
        return lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
    return text.find('\r') != none ? "\r" : std::string(newFileLineEnd);
}

// What to insert at `at`, right after a line that ends there (or after an unterminated last line),
// so that `lines` stand as lines of their own and no line that ended at a CR is joined to the
// next by an LF that follows it now.
std::string insertion(std::string_view text, std::size_t lastLf, std::size_t at, bool anchorOpen,
                      const std::vector<std::string>& lines, std::string_view newFileLineEnd)
{
    const bool afterCrLines = (lastLf == none ? 0 : lastLf + 1) < at
                              && text.substr(0, at).find('\r', lastLf == none ? 0 : lastLf + 1) != none;
    const std::string lineEnd = afterCrLines ? std::string("\r") : lineEndOf(text, newFileLineEnd);
    std::string out = anchorOpen ? lineEnd : std::string();
    for (const std::string& line : lines)
        out += line + lineEnd;
    return out;
}

} // namespace

LineScanner::LineScanner(std::string_view text, std::size_t from, std::size_t to)
    : text_(text)
    , pos_(from == 0 && text.starts_with("\xEF\xBB\xBF") ? 3 : from)
    , to_(to)
    , lastLf_(text.rfind('\n'))
{
}

bool LineScanner::next(Line& line)
{
    if (pos_ >= to_)
        return false;
    const std::string_view text = text_;
    line = Line{};
    line.begin = pos_;
    const bool crLines = lastLf_ == none || pos_ > lastLf_;
    const std::size_t stop = crLines ? text.find('\r', pos_) : text.find('\n', pos_);
    if (stop == none || stop >= to_) {
        line.contentEnd = line.end = to_;
    } else {
        line.contentEnd = stop;
        line.end = stop + 1;
    }
    pos_ = line.end;

    std::size_t b = line.begin;
    std::size_t e = line.contentEnd;
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    const auto setName = [&](std::size_t from, std::size_t to) {
        while (from < to && isBlank(text[from]))
            ++from;
        std::size_t nameEnd = position(text, from, to, '\0');
        while (nameEnd > from && isBlank(text[nameEnd - 1]))
            --nameEnd;
        line.nameBegin = from;
        line.nameEnd = nameEnd;
    };
    if (b == e) {
        line.kind = LineKind::Blank;
    } else if (text[b] == ';') {
        line.kind = LineKind::Comment;
    } else if (text[b] == '[') {
        const std::size_t close = text.substr(b, e - b).rfind(']');
        if (close != none && close > 0) {
            line.kind = LineKind::Header;
            setName(b + 1, b + close);
        } else {
            line.kind = LineKind::Other;
            setName(b, e);
        }
    } else if (const std::size_t at = position(text, b, e, '='); at < e) {
        line.kind = LineKind::Entry;
        setName(b, at);
        std::size_t v = at + 1;
        while (v < e && isBlank(text[v]))
            ++v;
        line.valueBegin = v;
        line.valueEnd = e;
    } else {
        line.kind = LineKind::Other;
        setName(b, e);
    }
    return true;
}

std::vector<Line> parseLines(std::string_view text)
{
    std::vector<Line> lines;
    LineScanner scanner(text, 0, text.size());
    for (Line line; scanner.next(line);)
        lines.push_back(line);
    return lines;
}

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

Index::Index(std::string_view text)
    : lastLf_(text.rfind('\n'))
{
    // A header is a line whose first non-blank character is "[", which entry lines seldom hold:
    // the text is searched for that character alone, and only its line is looked at closely.
    const std::size_t bom = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (std::size_t at = bom; at < text.size();) {
        const void* found = std::memchr(text.data() + at, '[', text.size() - at);
        if (!found)
            break;
        const auto bracket = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        // Back over the blanks before it; after the last LF a CR ends a line, before it a CR is a blank.
        const bool crLines = lastLf_ == none || bracket > lastLf_;
        std::size_t start = bracket;
        while (start > bom && isBlank(text[start - 1]) && !(crLines && text[start - 1] == '\r'))
            --start;
        if (start > bom && text[start - 1] != '\n' && !(crLines && text[start - 1] == '\r')) {
            at = bracket + 1;
            continue;
        }
        LineScanner scanner(text, start == bom ? 0 : start, text.size());
        Line line;
        scanner.next(line);
        if (line.kind == LineKind::Header) {
            if (!sections_.empty())
                sections_.back().bodyEnd = line.begin;
            sections_.push_back({line, text.size()});
        }
        at = std::max(line.end, bracket + 1);
    }
}

std::vector<const Index::Section*> Index::named(std::string_view text, std::string_view section, Letters letters) const
{
    std::vector<const Section*> found;
    for (const Section& s : sections_) {
        if (sameName(name(text, s.headerLine), section, letters))
            found.push_back(&s);
    }
    return found;
}

std::optional<std::string> findValue(std::string_view text, std::string_view section, std::string_view key,
                                     Letters letters)
{
    return findValue(text, Index(text), section, key, letters);
}

std::optional<std::string> findValue(std::string_view text, const Index& index, std::string_view section,
                                     std::string_view key, Letters letters)
{
    key = trimBlanks(key);
    if (key.empty())
        return std::nullopt;
    const std::optional<Line> line = keyLine(text, index, section, key, letters);
    if (!line || line->kind != LineKind::Entry)
        return std::nullopt;
    return std::string(storedValue(text, *line));
}

bool holdsKey(std::string_view text, const Index& index, std::string_view section, std::string_view key,
              Letters letters)
{
    key = trimBlanks(key);
    return !key.empty() && keyLine(text, index, section, key, letters);
}

std::vector<std::string> keyNames(std::string_view text, std::string_view section, Letters letters)
{
    return keyNames(text, Index(text), section, letters);
}

std::vector<std::string> keyNames(std::string_view text, const Index& index, std::string_view section, Letters letters)
{
    const std::vector<std::string_view> names = keyNameViews(text, index, section, letters);
    return {names.begin(), names.end()};
}

std::vector<std::string_view> keyNameViews(std::string_view text, const Index& index, std::string_view section,
                                           Letters letters)
{
    std::vector<std::string_view> names;
    std::vector<std::uint64_t> hashes;
    forEachKeyLineIn(text, index, trimBlanks(section), letters, [&](const Line& line) {
        const std::string_view key = name(text, line);
        if (line.kind == LineKind::Entry && !key.empty()) {
            names.push_back(key);
            hashes.push_back(nameHash(key, letters));
        }
        return true;
    });
    // An open-addressing table of the names kept so far, by the hash of their folded letters;
    // names that share a hash are compared letter by letter. Kept names move to the front.
    std::size_t capacity = 16;
    while (capacity < names.size() * 2)
        capacity *= 2;
    const std::size_t mask = capacity - 1;
    std::vector<std::uint32_t> table(capacity); // index of a kept name + 1; 0: free
    std::size_t kept = 0;
    for (std::size_t k = 0; k < names.size(); ++k) {
        // The table is larger than a cache: ask for the slot of a name a few places ahead.
#if defined(__GNUC__)
        if (k + 8 < names.size())
            __builtin_prefetch(&table[hashes[k + 8] & mask]);
#endif
        std::size_t slot = hashes[k] & mask;
        bool listed = false;
        for (; table[slot] != 0; slot = (slot + 1) & mask) {
            const std::size_t other = table[slot] - 1;
            if (hashes[other] == hashes[k] && sameName(names[other], names[k], letters)) {
                listed = true;
                break;
            }
        }
        if (!listed) {
            table[slot] = static_cast<std::uint32_t>(kept + 1);
            names[kept] = names[k];
            hashes[kept] = hashes[k];
            ++kept;
        }
    }
    names.resize(kept);
    return names;
}

void checkStorable(std::string_view section, std::string_view key, std::string_view value)
{
    if (holdsLineBreakOrNul(section) || trimBlanks(section).empty())
        throw Exception("The settings file cannot hold a section named '" + std::string(section) + "'");
    if (holdsLineBreakOrNul(key))
        throw Exception(
            "The server name cannot be stored in the database: it must not hold a line break or a NUL character");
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

std::optional<std::string> withValue(std::string_view text, std::string_view section, std::string_view key,
                                     std::string_view value, std::string_view newFileLineEnd, Letters letters)
{
    return withValue(text, Index(text), section, key, value, newFileLineEnd, letters);
}

std::optional<std::string> withValue(std::string_view text, const Index& index, std::string_view section,
                                     std::string_view key, std::string_view value, std::string_view newFileLineEnd,
                                     Letters letters)
{
    checkStorable(section, key, value);
    section = trimBlanks(section);
    key = trimBlanks(key);
    const std::string stored = needsQuotes(value) ? '"' + std::string(value) + '"' : std::string(value);

    std::optional<Line> match, lastEntry;
    forEachKeyLineIn(text, index, section, letters, [&](const Line& line) {
        if (!match && sameName(name(text, line), key, letters))
            match = line;
        if (line.kind == LineKind::Entry)
            lastEntry = line;
        return true;
    });
    if (match && match->kind == LineKind::Entry) {
        if (storedValue(text, *match) == value)
            return std::nullopt;
        std::string result;
        result.reserve(text.size() + stored.size());
        result.append(text.substr(0, match->valueBegin)).append(stored).append(text.substr(match->valueEnd));
        return result;
    }
    if (match) {
        // A line of the key's name alone becomes its entry, as the Windows functions write it;
        // what stands after a NUL in it goes, the blanks around it stay.
        std::size_t end = match->contentEnd;
        while (end > match->nameEnd && isBlank(text[end - 1]))
            --end;
        std::string result;
        result.reserve(text.size() + stored.size() + 1);
        result.append(text.substr(0, match->nameEnd)).append("=").append(stored).append(text.substr(end));
        return result;
    }

    const std::string entry = std::string(key) + '=' + stored;
    const std::vector<const Index::Section*> sections = index.named(text, section, letters);
    std::size_t at = text.size();
    bool open = false;
    std::vector<std::string> lines{entry};
    if (lastEntry || !sections.empty()) {
        // Trailing blank and comment lines stay below the new entry: they tend to belong to
        // what follows.
        const Line& anchor = lastEntry ? *lastEntry : sections.back()->headerLine;
        at = anchor.end;
        open = anchor.end == anchor.contentEnd;
    } else {
        // A last line ends at LF, or at CR when no LF follows it.
        const std::size_t bom = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        open = text.size() > bom && text.back() != '\n' && text.back() != '\r';
        lines.insert(lines.begin(), '[' + std::string(section) + ']');
    }
    std::string result;
    const std::string inserted = insertion(text, index.lastLf(), at, open, lines, newFileLineEnd);
    result.reserve(text.size() + inserted.size());
    result.append(text.substr(0, at)).append(inserted).append(text.substr(at));
    return result;
}

std::optional<std::string> withoutKey(std::string_view text, std::string_view section, std::string_view key,
                                      Letters letters)
{
    return withoutKey(text, Index(text), section, key, letters);
}

std::optional<std::string> withoutKey(std::string_view text, const Index& index, std::string_view section,
                                      std::string_view key, Letters letters)
{
    key = trimBlanks(key);
    if (key.empty())
        return std::nullopt;
    std::vector<Line> doomed;
    forEachKeyLineIn(text, index, trimBlanks(section), letters, [&](const Line& line) {
        if (sameName(name(text, line), key, letters))
            doomed.push_back(line);
        return true;
    });
    if (doomed.empty())
        return std::nullopt;
    std::string result;
    result.reserve(text.size());
    std::size_t kept = 0;
    for (const Line& line : doomed) {
        result.append(text.substr(kept, line.begin - kept));
        kept = line.end;
    }
    result.append(text.substr(kept));
    return result;
}

} // namespace quorvane::ini
