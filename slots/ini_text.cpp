#include "slots/ini_text.h"

#include "core/exception.h"
#include "core/letter_case.h"

#include <cstring>
#include <algorithm>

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

std::string_view upToNul(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

// Code points of code page 1252 for its bytes 0x80 to 0x9F (undefined ones stand for themselves).
constexpr char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The next code point of a name; a byte that does not start valid UTF-8 stands for itself,
// above the code points.
char32_t nextUtf8(std::string_view text, std::size_t& i)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    const auto invalid = [&] { return static_cast<char32_t>(0x110000 + byte(i++)); };
    if (lead < 0x80)
        return text[i++];
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > text.size())
        return invalid();
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return invalid();
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)))
        return invalid();
    i += length;
    return c;
}

char32_t nextLetter(std::string_view text, std::size_t& i, Letters letters)
{
    const auto b = static_cast<unsigned char>(text[i]);
    switch (letters) {
    case Letters::Utf8:
        return foldLetterCase(nextUtf8(text, i));
    case Letters::Windows1252:
        ++i;
        return foldLetterCase(b >= 0x80 && b < 0xA0 ? windows1252High[b - 0x80] : b);
    case Letters::Latin1: {
        ++i;
        const char32_t folded = foldLetterCase(b);
        return folded < 0x100 ? folded : b;
    }
    case Letters::Ascii:
        break;
    }
    ++i;
    return b >= 'A' && b <= 'Z' ? b + 32 : b;
}

// Folded letters compare in the platform's case; hashes use lower case for ASCII everywhere.
char32_t foldedAsciiLower(char32_t c)
{
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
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

// Calls visit(line) for every entry line of the named sections, in file order, until it returns false.
template <typename Visit>
void forEachEntryIn(std::string_view text, const Index& index, std::string_view section, Letters letters,
                    Visit visit)
{
    for (const Index::Section* s : index.named(text, section, letters)) {
        LineScanner scanner(text, s->headerLine.end, s->bodyEnd);
        for (Line line; scanner.next(line);) {
            if (line.kind == LineKind::Entry && !visit(line))
                return;
        }
    }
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
    : text_(text), pos_(from == 0 && text.starts_with("\xEF\xBB\xBF") ? 3 : from), to_(to),
      lastLf_(text.rfind('\n'))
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
        const std::string_view trimmed = trimBlanks(upToNul(trimBlanks(text.substr(from, to - from))));
        line.nameBegin = static_cast<std::size_t>(trimmed.data() - text.data());
        line.nameEnd = line.nameBegin + trimmed.size();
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
        }
    } else if (const void* eq = std::memchr(text.data() + b, '=', e - b)) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(eq) - text.data());
        line.kind = LineKind::Entry;
        setName(b, at);
        std::size_t v = at + 1;
        while (v < e && isBlank(text[v]))
            ++v;
        line.valueBegin = v;
        line.valueEnd = e;
    } else {
        line.kind = LineKind::Other;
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

bool sameName(std::string_view a, std::string_view b, Letters letters)
{
    if (a == b)
        return true;
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (nextLetter(a, i, letters) != nextLetter(b, j, letters))
            return false;
    }
    return i == a.size() && j == b.size();
}

std::uint64_t nameHash(std::string_view name, Letters letters)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            hash ^= c >= 'A' && c <= 'Z' ? c + 32 : c;
            ++i;
        } else {
            hash ^= foldedAsciiLower(nextLetter(name, i, letters));
        }
        hash *= 1099511628211ull;
    }
    return hash;
}

Index::Index(std::string_view text)
    : lastLf_(text.rfind('\n'))
{
    // Only lines whose first non-blank character is "[" need a closer look.
    std::size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (pos < text.size()) {
        std::size_t b = pos;
        while (b < text.size() && (text[b] == ' ' || text[b] == '\t'))
            ++b;
        const bool crLines = lastLf_ == none || pos > lastLf_;
        std::size_t stop = crLines ? text.find('\r', pos) : text.find('\n', pos);
        stop = stop == none ? text.size() : stop + 1;
        if (b < text.size() && (text[b] == '[' || isBlank(text[b]))) {
            LineScanner one(text, pos, text.size());
            Line line;
            one.next(line);
            if (line.kind == LineKind::Header) {
                if (!sections_.empty())
                    sections_.back().bodyEnd = line.begin;
                sections_.push_back({line, text.size()});
            }
        }
        pos = stop;
    }
}

std::vector<const Index::Section*> Index::named(std::string_view text, std::string_view section,
                                                Letters letters) const
{
    std::vector<const Section*> found;
    for (const Section& s : sections_) {
        if (sameName(name(text, s.headerLine), section, letters))
            found.push_back(&s);
    }
    return found;
}

std::optional<std::string> findValue(std::string_view text, std::string_view section,
                                     std::string_view key, Letters letters)
{
    return findValue(text, Index(text), section, key, letters);
}

std::optional<std::string> findValue(std::string_view text, const Index& index, std::string_view section,
                                     std::string_view key, Letters letters)
{
    key = trimBlanks(key);
    if (key.empty())
        return std::nullopt;
    std::optional<std::string> found;
    forEachEntryIn(text, index, trimBlanks(section), letters, [&](const Line& line) {
        if (sameName(name(text, line), key, letters))
            found = std::string(storedValue(text, line));
        return !found;
    });
    return found;
}

std::vector<std::string> keyNames(std::string_view text, std::string_view section, Letters letters)
{
    return keyNames(text, Index(text), section, letters);
}

std::vector<std::string> keyNames(std::string_view text, const Index& index, std::string_view section,
                                  Letters letters)
{
    struct Key {
        std::uint64_t hash;
        std::string_view name;
    };
    std::vector<Key> keys;
    forEachEntryIn(text, index, trimBlanks(section), letters, [&](const Line& line) {
        const std::string_view key = name(text, line);
        if (!key.empty())
            keys.push_back({nameHash(key, letters), key});
        return true;
    });
    // An open-addressing table of the names listed so far, by the hash of their folded letters;
    // names that share a hash are compared letter by letter.
    std::size_t capacity = 16;
    while (capacity < keys.size() * 2)
        capacity *= 2;
    std::vector<std::uint32_t> table(capacity, 0);  // index into keys + 1; 0: free
    std::vector<std::string> names;
    names.reserve(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        std::size_t slot = keys[k].hash & (capacity - 1);
        bool listed = false;
        for (; table[slot] != 0; slot = (slot + 1) & (capacity - 1)) {
            const Key& other = keys[table[slot] - 1];
            if (other.hash == keys[k].hash && sameName(other.name, keys[k].name, letters)) {
                listed = true;
                break;
            }
        }
        if (!listed) {
            table[slot] = static_cast<std::uint32_t>(k + 1);
            names.emplace_back(keys[k].name);
        }
    }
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
    return withValue(text, Index(text), section, key, value, newFileLineEnd, letters);
}

std::optional<std::string> withValue(std::string_view text, const Index& index, std::string_view section,
                                     std::string_view key, std::string_view value,
                                     std::string_view newFileLineEnd, Letters letters)
{
    checkStorable(section, key, value);
    section = trimBlanks(section);
    key = trimBlanks(key);
    const std::string stored = needsQuotes(value) ? '"' + std::string(value) + '"' : std::string(value);

    std::optional<Line> match, lastEntry;
    forEachEntryIn(text, index, section, letters, [&](const Line& line) {
        if (!match && sameName(name(text, line), key, letters))
            match = line;
        lastEntry = line;
        return true;
    });
    if (match) {
        if (storedValue(text, *match) == value)
            return std::nullopt;
        std::string result;
        result.reserve(text.size() + stored.size());
        result.append(text.substr(0, match->valueBegin)).append(stored).append(text.substr(match->valueEnd));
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

std::optional<std::string> withoutKey(std::string_view text, std::string_view section,
                                      std::string_view key, Letters letters)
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
    forEachEntryIn(text, index, trimBlanks(section), letters, [&](const Line& line) {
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
