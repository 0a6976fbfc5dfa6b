#include "game/wine/registry/regfile/wine_registry_text.h"

#include "core/text/utf16.h"
#include "core/text/utf8.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace quorvane {

namespace {

constexpr std::int64_t kFileTimeOf1970 = 116444736000000000;

// Hex digits by table: the scanner reads every byte of hex data.
struct CharTable {
    signed char hex[256] = {};
    constexpr CharTable()
    {
        for (int c = 0; c < 256; ++c) {
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            hex[c] = static_cast<signed char>(digit);
        }
    }
};
constexpr CharTable kChars;

bool isHexDigit(char c)
{
    return kChars.hex[static_cast<unsigned char>(c)] >= 0;
}

int hexValue(char c)
{
    return kChars.hex[static_cast<unsigned char>(c)];
}

// Wine's reading of an escaped string up to `endchar`, one UTF-16 unit at a time into `put`,
// which returns false to stop early. The position after the delimiter, or nothing when the
// delimiter is missing (or `put` stopped). Raw UTF-8 is taken as it stands; an unknown escape
// gives the character itself.
template <class Sink>
std::optional<std::size_t> decodeEscaped(std::string_view s, std::size_t pos, char endchar, Sink&& put)
{
    bool more = true;
    const auto emit = [&](char16_t c) {
        if (more)
            more = put(c);
    };
    while (pos < s.size() && s[pos] != endchar && more) {
        if (s[pos] != '\\') {
            if (static_cast<unsigned char>(s[pos]) < 0x80)
                emit(static_cast<char16_t>(s[pos++]));
            else
                putUtf16(emit, decodeUtf8OrLatin1At(s, pos));
            continue;
        }
        ++pos;
        const char c = pos < s.size() ? s[pos] : '\0';
        switch (c) {
        case 'a':
            emit(u'\a');
            ++pos;
            break;
        case 'b':
            emit(u'\b');
            ++pos;
            break;
        case 'e':
            emit(char16_t(27));
            ++pos;
            break;
        case 'f':
            emit(u'\f');
            ++pos;
            break;
        case 'n':
            emit(u'\n');
            ++pos;
            break;
        case 'r':
            emit(u'\r');
            ++pos;
            break;
        case 't':
            emit(u'\t');
            ++pos;
            break;
        case 'v':
            emit(u'\v');
            ++pos;
            break;
        case 'x': {
            ++pos;
            if (pos >= s.size() || !isHexDigit(s[pos])) {
                emit(u'x');
                break;
            }
            unsigned value = 0;
            for (int i = 0; i < 4 && pos < s.size() && isHexDigit(s[pos]); ++i)
                value = value * 16 + hexValue(s[pos++]);
            emit(static_cast<char16_t>(value));
            break;
        }
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7': {
            unsigned value = 0;
            for (int i = 0; i < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7'; ++i)
                value = value * 8 + (s[pos++] - '0');
            emit(static_cast<char16_t>(value));
            break;
        }
        case '\0':
            if (pos >= s.size())
                return std::nullopt;
            emit(char16_t(0));
            ++pos;
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x80)
                emit(static_cast<char16_t>(s[pos++]));
            else
                putUtf16(emit, decodeUtf8OrLatin1At(s, pos));
            break;
        }
    }
    if (pos >= s.size() || !more)
        return std::nullopt;
    return pos + 1;
}

std::optional<std::size_t> parseString(std::string_view s, std::size_t pos, char endchar, std::u16string& out)
{
    return decodeEscaped(s, pos, endchar, [&](char16_t c) {
        out += c;
        return true;
    });
}

// Where an escaped string ends (after `endchar`), without decoding it: an escape never hides
// the delimiter except as "\<delimiter>".
std::size_t skipEscaped(std::string_view s, std::size_t pos, char endchar)
{
    while (pos < s.size()) {
        const char c = s[pos];
        if (c == endchar)
            return pos + 1;
        pos += c == '\\' ? 2 : 1;
    }
    return std::string_view::npos;
}

char16_t fold(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<char16_t>(c - 0x20);
    return c;
}

std::vector<std::u16string> splitPath(const std::u16string& path)
{
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'\\', start);
        if (end == std::u16string::npos)
            end = path.size();
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Wine's escaping of a name or string; `escape` lists the two characters escaped besides `\`.
std::string escaped(std::u16string_view s, const char* escape)
{
    static const char controls[33] = ".......abtnvfr.............e....";
    std::string out;
    // Each buffer of this file holds the longest text its format gives: snprintf never cuts.
    char buffer[16];
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        const bool more = i + 1 < s.size();
        if (c > 127) {
            const char16_t next = more ? s[i + 1] : 0;
            const bool hexFollows = more && next < 128 && isHexDigit(static_cast<char>(next));
            static_cast<void>(
                std::snprintf(buffer, sizeof buffer, hexFollows ? "\\x%04x" : "\\x%x", static_cast<unsigned>(c)));
            out += buffer;
            continue;
        }
        if (c < 32) {
            if (c == 0 && !more)
                continue;
            if (controls[c] != '.') {
                out += '\\';
                out += controls[c];
            } else {
                const bool octalFollows = more && s[i + 1] >= u'0' && s[i + 1] <= u'7';
                static_cast<void>(
                    std::snprintf(buffer, sizeof buffer, octalFollows ? "\\%03o" : "\\%o", static_cast<unsigned>(c)));
                out += buffer;
            }
            continue;
        }
        if (c == u'\\' || c == static_cast<char16_t>(escape[0]) || c == static_cast<char16_t>(escape[1]))
            out += '\\';
        out += static_cast<char>(c);
    }
    return out;
}

// A number as Wine reads one: strtoul(s + pos, &end, 16) of the 64-bit Wine server's C library.
// Blanks, a sign and "0x" may lead; the digits run on as far as they go; a value beyond 64 bits
// gives the largest one, and a minus negates. `pos` moves to `end`: past the digits, to the "x"
// of a "0x" that no digit follows, and nowhere when there is no number.
std::uint64_t readNumber(std::string_view s, std::size_t& pos)
{
    std::size_t p = winereg::skipSpaces(s, pos);
    const bool negative = p < s.size() && s[p] == '-';
    if (p < s.size() && (s[p] == '+' || s[p] == '-'))
        ++p;
    if (p + 1 < s.size() && s[p] == '0' && (s[p + 1] == 'x' || s[p + 1] == 'X')) {
        if (p + 2 >= s.size() || !isHexDigit(s[p + 2])) {
            pos = p + 1;
            return 0;
        }
        p += 2;
    }
    if (p >= s.size() || !isHexDigit(s[p]))
        return 0;
    std::uint64_t value = 0;
    bool tooLarge = false;
    for (; p < s.size() && isHexDigit(s[p]); ++p) {
        tooLarge = tooLarge || value >> 60 != 0;
        value = value << 4 | static_cast<std::uint64_t>(hexValue(s[p]));
    }
    pos = p;
    if (tooLarge)
        return ~std::uint64_t(0);
    return negative ? ~value + 1 : value;
}

// Reads the data of a hex list into `put`, following "\" continuation lines as Wine does (the
// next line is taken whatever it holds); `line` ends as the last line read. False on malformed
// input. Each byte is a number as readNumber reads it, kept in 32 bits (Wine's unsigned int).
template <class Sink>
bool parseHexList(std::string_view text, winereg::Line& line, std::size_t pos, Sink&& put)
{
    std::string_view s = winereg::lineText(text, line);
    for (;;) {
        while (pos < s.size() && isHexDigit(s[pos])) {
            const auto value = static_cast<std::uint32_t>(readNumber(s, pos));
            if (value > 0xFF)
                return false;
            put(static_cast<char>(value));
            pos = winereg::skipSpaces(s, pos);
            if (pos < s.size() && s[pos] == ',')
                ++pos;
            pos = winereg::skipSpaces(s, pos);
        }
        pos = winereg::skipSpaces(s, pos);
        if (pos >= s.size())
            return true;
        if (s[pos] != '\\' || line.next >= text.size())
            return false;
        line = winereg::lineAt(text, line.next);
        s = winereg::lineText(text, line);
        pos = winereg::skipSpaces(s, 0);
    }
}

// The start of a value's data (after "=" and blanks); nothing when the line names no value.
// The name is decoded into `name` when given, else only skipped.
std::optional<std::size_t> valueDataStart(std::string_view s, std::u16string* name)
{
    std::size_t pos = winereg::skipSpaces(s, 0);
    if (pos >= s.size() || (s[pos] != '@' && s[pos] != '"'))
        return std::nullopt;
    if (s[pos] == '@') {
        ++pos;
    } else {
        if (name) {
            const auto after = parseString(s, pos + 1, '"', *name);
            if (!after)
                return std::nullopt;
            pos = *after;
        } else {
            pos = skipEscaped(s, pos + 1, '"');
            if (pos == std::string_view::npos)
                return std::nullopt;
        }
    }
    pos = winereg::skipSpaces(s, pos);
    if (pos >= s.size() || s[pos] != '=')
        return std::nullopt;
    return winereg::skipSpaces(s, pos + 1);
}

// "hex(<type>):": the type and the length of the tag; nothing when malformed. The type is a
// number as readNumber reads it, kept in 32 bits; without one it is 0 ("hex():").
std::optional<std::pair<std::uint32_t, std::size_t>> hexTypeTag(std::string_view rest)
{
    if (!rest.starts_with("hex("))
        return std::nullopt;
    std::size_t end = 4;
    const auto type = static_cast<std::uint32_t>(readNumber(rest, end));
    if (rest.substr(end, 2) != "):")
        return std::nullopt;
    return std::pair{type, end + 2};
}

} // namespace

namespace winereg {

bool isOption(std::string_view line)
{
    const std::size_t pos = skipSpaces(line, 0);
    return pos < line.size() && line[pos] == '#';
}

std::u16string folded(std::u16string s)
{
    for (char16_t& c : s)
        c = fold(c);
    return s;
}

std::u16string foldedPath(std::string_view utf8)
{
    const std::u16string path = folded(utf8ToUtf16(utf8));
    std::u16string clean;
    for (const std::u16string& part : splitPath(path)) {
        if (part.empty())
            continue;
        if (!clean.empty())
            clean += u'\\';
        clean += part;
    }
    return clean;
}

std::string keyHeaderName(std::string_view utf8Path)
{
    std::string name;
    for (const std::u16string& part : splitPath(utf8ToUtf16(utf8Path))) {
        if (part.empty())
            continue;
        if (!name.empty())
            name += "\\\\";
        name += escaped(part, "[]");
    }
    return name;
}

std::string keySeconds(std::int64_t fileTime)
{
    return std::to_string(static_cast<std::uint32_t>((fileTime - kFileTimeOf1970) / 10000000));
}

std::string keyHeaderLine(std::string_view escapedName, std::int64_t fileTime)
{
    return "[" + std::string(escapedName) + "] " + keySeconds(fileTime);
}

std::string keyTimeLine(std::int64_t fileTime)
{
    char buffer[32];
    const auto value = static_cast<std::uint64_t>(fileTime);
    static_cast<void>(std::snprintf(buffer, sizeof buffer, "#time=%x%08x", static_cast<unsigned>(value >> 32),
                                    static_cast<unsigned>(value & 0xFFFFFFFFu)));
    return buffer;
}

std::string keyRootComment(std::string_view relativeTo)
{
    std::string root;
    for (const std::u16string& part : splitPath(utf8ToUtf16(relativeTo))) {
        if (!root.empty())
            root += "\\\\";
        root += escaped(part, "[]");
    }
    return ";; All keys relative to " + root;
}

std::optional<KeyHeader> keyHeaderOf(std::string_view line)
{
    const std::size_t open = skipSpaces(line, 0);
    if (open >= line.size() || line[open] != '[')
        return std::nullopt;
    const std::size_t after = skipEscaped(line, open + 1, ']');
    if (after == std::string_view::npos)
        return std::nullopt;
    return KeyHeader{open + 1, after - 1};
}

std::u16string decodedKeyPath(std::string_view line, const KeyHeader& header)
{
    std::u16string path;
    parseString(line, header.nameBegin, ']', path);
    return path;
}

namespace {

// A backslash separates parts, so it sorts before every character of a name.
int pathRank(char16_t c)
{
    return c == u'\\' ? -1 : static_cast<int>(c);
}

// The comparison as long as the name holds only ASCII characters and escaped backslashes, which
// is what Wine writes for nearly every key; nothing once it meets anything else.
std::optional<PathOrder> compareAsciiPath(std::string_view line, std::size_t pos, std::u16string_view key)
{
    for (std::size_t i = 0;; ++i) {
        if (pos >= line.size())
            return std::nullopt;
        const auto byte = static_cast<unsigned char>(line[pos]);
        if (byte == ']')
            return PathOrder{i < key.size() ? 1 : 0, false, false};
        char16_t c = fold(byte);
        ++pos;
        if (byte == '\\') {
            if (pos >= line.size() || line[pos] != '\\')
                return std::nullopt;
            ++pos;
        } else if (byte >= 0x80) {
            return std::nullopt;
        }
        if (i >= key.size())
            return PathOrder{-1, c == u'\\', false};
        if (c != key[i])
            return PathOrder{pathRank(key[i]) < pathRank(c) ? -1 : 1, false, false};
    }
}

} // namespace

PathOrder comparePath(std::string_view line, std::size_t nameBegin, std::u16string_view key)
{
    // Only a name that starts with an escape can decode to a lone backslash: decode it whole.
    const bool decideAtEnd = nameBegin < line.size() && line[nameBegin] == '\\';
    if (!decideAtEnd)
        if (const std::optional<PathOrder> ascii = compareAsciiPath(line, nameBegin, key))
            return *ascii;
    const auto rank = pathRank;
    PathOrder result;
    std::size_t i = 0;
    char16_t first = 0;
    bool decided = false;
    decodeEscaped(line, nameBegin, ']', [&](char16_t c) {
        c = fold(c);
        if (i == 0)
            first = c;
        if (!decided) {
            if (i >= key.size()) {
                result.order = -1;
                result.below = c == u'\\';
                decided = true;
            } else if (c != key[i]) {
                result.order = rank(key[i]) < rank(c) ? -1 : 1;
                decided = true;
            }
        }
        ++i;
        return !decided || decideAtEnd;
    });
    if (!decided)
        result.order = i < key.size() ? 1 : 0;
    if (decideAtEnd && i == 1 && first == u'\\')
        result = PathOrder{0, false, true};
    return result;
}

ParsedValue parseValueAt(std::string_view text, const Line& line)
{
    ParsedValue result;
    result.next = line.next;
    const std::string_view s = lineText(text, line);
    const std::optional<std::size_t> start = valueDataStart(s, &result.name);
    if (!start)
        return result;
    result.isValue = true;
    const std::size_t pos = *start;
    const std::string_view rest = s.substr(pos);

    struct Tag {
        std::string_view text;
        std::uint32_t type;
    };
    static const Tag stringTags[] = {
        {"\"", RegType::Sz},
        {"str:\"", RegType::Sz},
        {"str(2):\"", RegType::ExpandSz},
        {"str(7):\"", RegType::MultiSz},
    };
    for (const Tag& tag : stringTags) {
        if (!rest.starts_with(tag.text))
            continue;
        std::u16string value;
        if (parseString(s, pos + tag.text.size(), '"', value)) {
            value += u'\0';
            result.data = {tag.type, utf16leBytes(value)};
        }
        return result;
    }
    if (rest.starts_with("dword:")) {
        // Whatever follows the number is not read; 32 bits of it are kept.
        std::size_t p = 6;
        const auto value = static_cast<std::uint32_t>(readNumber(rest, p));
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        result.data = {RegType::Dword, bytes};
        return result;
    }
    std::uint32_t type = RegType::Binary;
    std::size_t tagLength = 4;
    if (const auto tag = hexTypeTag(rest))
        std::tie(type, tagLength) = *tag;
    else if (!rest.starts_with("hex:"))
        return result;
    Line last = line;
    std::string bytes;
    const bool ok = parseHexList(text, last, pos + tagLength, [&](char byte) { bytes += byte; });
    result.next = last.next;
    if (ok)
        result.data = {type, std::move(bytes)};
    return result;
}

std::size_t continuedValueEnd(std::string_view text, const Line& line)
{
    const std::string_view s = lineText(text, line);
    const std::optional<std::size_t> start = valueDataStart(s, nullptr);
    if (!start)
        return line.next;
    const std::string_view rest = s.substr(*start);
    std::size_t tagLength = 4;
    if (const auto tag = hexTypeTag(rest))
        tagLength = tag->second;
    else if (!rest.starts_with("hex:"))
        return line.next;
    // Wine writes hex data as two-digit bytes, each followed by a comma, and ends a line that
    // the data continue on with a backslash: such lines are passed over three bytes at a time.
    // Anything else is read by the full parser from the start of its line.
    Line last = line;
    std::size_t pos = *start + tagLength;
    for (;;) {
        const std::string_view data = lineText(text, last);
        std::size_t p = pos;
        while (p + 3 <= data.size() && isHexDigit(data[p]) && isHexDigit(data[p + 1]) && data[p + 2] == ',')
            p += 3;
        if (p == data.size() || (p + 2 == data.size() && isHexDigit(data[p]) && isHexDigit(data[p + 1])))
            return last.next;
        if (p + 1 != data.size() || data[p] != '\\' || last.next >= text.size())
            break;
        last = lineAt(text, last.next);
        pos = skipSpaces(lineText(text, last), 0);
    }
    parseHexList(text, last, pos, [](char) {});
    return last.next;
}

} // namespace winereg

RegistryValue toRegistryValue(const WineValueData& data)
{
    if (data.type == RegType::Sz || data.type == RegType::ExpandSz) {
        std::u16string text = utf16leUnits(data.bytes);
        text.resize(std::min(text.size(), text.find(u'\0')));
        return {data.type, utf16ToUtf8(text)};
    }
    return {data.type, data.bytes};
}

WineValueData toWineValueData(const RegistryValue& value)
{
    if (value.type == RegType::Sz || value.type == RegType::ExpandSz) {
        const std::string_view text(value.data.data(), std::min(value.data.size(), value.data.find('\0')));
        return {value.type, utf8ToUtf16le(text) + std::string(2, '\0')};
    }
    return {value.type, value.data};
}

std::int64_t fileTimeNow()
{
    const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    return kFileTimeOf1970 + std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count() / 100;
}

std::vector<std::string> wineValueLines(std::u16string_view name, const WineValueData& data)
{
    std::string line = name.empty() ? std::string("@=") : "\"" + escaped(name, "\"\"") + "\"=";
    switch (data.type) {
    case RegType::Sz:
    case RegType::ExpandSz:
    case RegType::MultiSz: {
        // Only properly terminated strings are written as text.
        const std::u16string text = utf16leUnits(data.bytes);
        if (data.bytes.size() >= 2 && data.bytes.size() % 2 == 0 && text.back() == 0) {
            if (data.type != RegType::Sz) {
                char tag[16];
                static_cast<void>(std::snprintf(tag, sizeof tag, "str(%x):", static_cast<unsigned>(data.type)));
                line += tag;
            }
            line += "\"" + escaped(text, "\"\"") + "\"";
            return {line};
        }
        break;
    }
    case RegType::Dword:
        if (data.bytes.size() == 4) {
            std::uint32_t value = 0;
            for (int i = 3; i >= 0; --i)
                value = (value << 8) | static_cast<unsigned char>(data.bytes[i]);
            char buffer[16];
            static_cast<void>(std::snprintf(buffer, sizeof buffer, "dword:%08x", static_cast<unsigned>(value)));
            return {line + buffer};
        }
        break;
    default:
        break;
    }
    if (data.type == RegType::Binary) {
        line += "hex:";
    } else {
        char tag[24];
        static_cast<void>(std::snprintf(tag, sizeof tag, "hex(%x):", static_cast<unsigned>(data.type)));
        line += tag;
    }
    // Wine counts the comma only when it decides where to break, and breaks after it.
    static const char digits[] = "0123456789abcdef";
    std::vector<std::string> lines;
    std::size_t count = line.size();
    for (std::size_t i = 0; i < data.bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(data.bytes[i]);
        line += digits[byte >> 4];
        line += digits[byte & 15];
        count += 2;
        if (i + 1 < data.bytes.size()) {
            line += ',';
            if (++count > 76) {
                line += '\\';
                lines.push_back(std::move(line));
                line = "  ";
                count = 2;
            }
        }
    }
    lines.push_back(std::move(line));
    return lines;
}

} // namespace quorvane
