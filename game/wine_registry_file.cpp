/*
 * Reads Wine's text registry files into lines, looks up and edits keys and values in them, and
 * joins the lines back into text. The lines are the only master copy: index() derives the
 * sections, the path lookup and the architecture from them, and values are parsed again from their
 * lines when asked for. An edit that adds or removes lines must therefore run index() afterwards,
 * and section references or value spans taken earlier are stale from then on. Paths and names are
 * compared as case-folded UTF-16, while the spelling in the file is kept. Value data travels as a
 * type with raw bytes, converted between UTF-8 and UTF-16LE only for plain and expandable strings.
 */
#include "game/wine_registry_file.h"

#include "game/code_page.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace quorvane {

namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";
// File times count 100 ns ticks from 1601; this is the tick count at the start of 1970.
constexpr std::int64_t kFileTimeOf1970 = 116444736000000000;

// Independent of the C locale and defined for negative char values, unlike std::isspace.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The caller must have checked the character with isHexDigit; other input gives a meaningless
// number.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// Gives s.size() when only spaces remain, so callers compare the result with the size before they
// read a character.
std::size_t skipSpaces(std::string_view s, std::size_t pos)
{
    while (pos < s.size() && isSpace(s[pos]))
        ++pos;
    return pos;
}

void appendUtf16(std::u16string& out, char32_t c)
{
    // Above the 16-bit range a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, which
    // splits into D83D and DE00.
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

// Decodes one UTF-8 sequence at `pos`; an invalid byte stands for itself.
char32_t decodeUtf8(std::string_view s, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length = 0;
    char32_t c = 0;
    // ASCII, stray continuation bytes, C0, C1 and F5 upwards match no branch, leave length at 0
    // and end at the single-byte return below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    }
    if (length && pos + length <= s.size()) {
        bool valid = true;
        for (std::size_t i = 1; i < length && valid; ++i) {
            valid = (byte(pos + i) & 0xC0) == 0x80;
            // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = U+00E9.
            c = (c << 6) | (byte(pos + i) & 0x3F);
        }
        // Two-byte forms need no test here, because the lead range starting at C2 already rules
        // out overlong ones.
        const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
        if (valid && !overlong && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
            pos += length;
            return c;
        }
    }
    // Moving on by exactly one byte guarantees progress on malformed text and gives the next byte
    // a chance to start a valid sequence.
    ++pos;
    return lead;
}

std::u16string utf8ToU16(std::string_view s)
{
    std::u16string out;
    for (std::size_t pos = 0; pos < s.size();)
        appendUtf16(out, decodeUtf8(s, pos));
    return out;
}

// An unpaired surrogate has no UTF-8 form and becomes U+FFFD, so such text does not survive a
// round trip.
std::string u16ToUtf8(std::u16string_view s)
{
    std::u32string codePoints;
    codePoints.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Reverses appendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra
            // step of i skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        codePoints.push_back(c);
    }
    return encodeUtf8(codePoints);
}

// Writes the low byte first whatever the byte order of the host.
std::string u16Bytes(std::u16string_view s)
{
    std::string out;
    for (char16_t c : s) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

std::u16string bytesU16(std::string_view bytes)
{
    std::u16string out;
    // A trailing odd byte is dropped; wineValueLines checks the byte count itself before it relies
    // on this text.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i])
                                     | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return out;
}

// Upper-cases ASCII and Latin-1 letters only, one unit for one unit, so lengths stay the same.
// Names that differ in the case of other letters remain different names.
char16_t fold(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - 0x20);
    // E9 becomes C9. F7 is the division sign, and FF has its capital outside Latin-1, so both stay
    // as they are.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<char16_t>(c - 0x20);
    return c;
}

std::u16string folded(std::u16string s)
{
    for (char16_t& c : s)
        c = fold(c);
    return s;
}

// The key path as the file stores it: no empty parts.
std::u16string foldedPath(std::string_view utf8)
{
    std::u16string path = folded(utf8ToU16(utf8));
    std::u16string clean;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'\\', start);
        if (end == std::u16string::npos)
            end = path.size();
        if (end > start) {
            if (!clean.empty())
                clean += u'\\';
            clean.append(path, start, end - start);
        }
        start = end + 1;
    }
    return clean;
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

// Wine's reading of an escaped string up to `endchar`; the position after the delimiter, or
// nothing when the delimiter is missing. Raw UTF-8 is taken as it stands.
std::optional<std::size_t> parseString(std::string_view s, std::size_t pos, char endchar, std::u16string& out)
{
    // Only an unescaped delimiter ends the loop. Text decoded before a failure stays in out, so
    // callers must look at the result first.
    while (pos < s.size() && s[pos] != endchar) {
        if (s[pos] != '\\') {
            if (static_cast<unsigned char>(s[pos]) < 0x80)
                out += static_cast<char16_t>(s[pos++]);
            else
                appendUtf16(out, decodeUtf8(s, pos));
            continue;
        }
        ++pos;
        // A NUL here means either the end of the text or a real NUL character; the case for it
        // below tells them apart by position.
        const char c = pos < s.size() ? s[pos] : '\0';
        switch (c) {
        case 'a': out += u'\a'; ++pos; break;
        case 'b': out += u'\b'; ++pos; break;
        case 'e': out += char16_t(27); ++pos; break;
        case 'f': out += u'\f'; ++pos; break;
        case 'n': out += u'\n'; ++pos; break;
        case 'r': out += u'\r'; ++pos; break;
        case 't': out += u'\t'; ++pos; break;
        case 'v': out += u'\v'; ++pos; break;
        case 'x': {
            ++pos;
            // Without a hex digit the escape is just the letter x.
            if (pos >= s.size() || !isHexDigit(s[pos])) {
                out += u'x';
                break;
            }
            unsigned value = 0;
            // Four digits at most, so the value fits one UTF-16 unit; a fifth digit is ordinary
            // text.
            for (int i = 0; i < 4 && pos < s.size() && isHexDigit(s[pos]); ++i)
                value = value * 16 + hexValue(s[pos++]);
            out += static_cast<char16_t>(value);
            break;
        }
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
            unsigned value = 0;
            // Three octal digits at most, so \0012 is character 1 followed by the digit 2.
            for (int i = 0; i < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7'; ++i)
                value = value * 8 + (s[pos++] - '0');
            out += static_cast<char16_t>(value);
            break;
        }
        case '\0':
            if (pos >= s.size())
                return std::nullopt;
            out += char16_t(0);
            ++pos;
            break;
        // An escaped backslash, quote or bracket lands here and stands for itself, which is how a
        // delimiter can occur inside a string.
        default:
            if (static_cast<unsigned char>(c) < 0x80)
                out += static_cast<char16_t>(s[pos++]);
            else
                appendUtf16(out, decodeUtf8(s, pos));
            break;
        }
    }
    if (pos >= s.size())
        return std::nullopt;
    return pos + 1;
}

// Wine's escaping of a name or string; `escape` lists the two characters escaped besides `\`.
std::string escaped(std::u16string_view s, const char* escape)
{
    // Indexed by control code: the entry is the letter of its escape, and a dot means there is
    // none and the octal form is used.
    static const char controls[33] = ".......abtnvfr.............e....";
    std::string out;
    char buffer[16];
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        const bool more = i + 1 < s.size();
        if (c > 127) {
            const char16_t next = more ? s[i + 1] : 0;
            // The reader takes up to four hex digits, so a following digit must not be absorbed.
            // U+00E9 before an "a" is written \x00e9a; \xe9a would read back as U+0E9A.
            const bool hexFollows = more && next < 128 && isHexDigit(static_cast<char>(next));
            std::snprintf(buffer, sizeof buffer, hexFollows ? "\\x%04x" : "\\x%x", static_cast<unsigned>(c));
            out += buffer;
            continue;
        }
        if (c < 32) {
            // A NUL at the very end is the string's terminator and is left out; parseValueAt puts
            // it back. Inner NULs, as in a multi-string, are written as octal escapes.
            if (c == 0 && !more)
                continue;
            if (controls[c] != '.') {
                out += '\\';
                out += controls[c];
            } else {
                // The same care for octal: character 1 before the digit 2 must be \0012, since \12
                // would read back as a line feed.
                const bool octalFollows = more && s[i + 1] >= u'0' && s[i + 1] <= u'7';
                std::snprintf(buffer, sizeof buffer, octalFollows ? "\\%03o" : "\\%o", static_cast<unsigned>(c));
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

// Option lines such as #time= stand directly below a key's header, ahead of its values.
bool isOption(std::string_view s)
{
    const std::size_t pos = skipSpaces(s, 0);
    return pos < s.size() && s[pos] == '#';
}

// The low half is padded to eight digits so that both halves read as one number: high 1 and low
// 0xA give #time=10000000a.
std::string fileTimeHex(std::int64_t fileTime)
{
    char buffer[32];
    const auto value = static_cast<std::uint64_t>(fileTime);
    std::snprintf(buffer, sizeof buffer, "#time=%x%08x", static_cast<unsigned>(value >> 32),
                  static_cast<unsigned>(value & 0xFFFFFFFFu));
    return buffer;
}

// Ten million ticks make a second and fractions are cut off: 25,000,000 ticks after the start of
// 1970 give 2. The result is kept to 32 bits.
std::string unixSeconds(std::int64_t fileTime)
{
    return std::to_string(static_cast<std::uint32_t>((fileTime - kFileTimeOf1970) / 10000000));
}

struct ParsedValue {
    bool isValue = false;       // the line names a value
    std::u16string name;        // as written
    WineValueData data;         // type None and no data when the data does not parse
    // Never below 1, since callers step by lineCount - 1 on top of their own loop increment.
    std::size_t lineCount = 1;  // with continuation lines
};

// Reads the data of a hex list, following `\` continuation lines; false on malformed input.
template <class Lines>
bool parseHexList(const Lines& lines, std::size_t& index, std::size_t pos, std::string& out)
{
    // This views the stored line, so the lines must not change while a list is being read. On
    // return, index names the last line reached, also on failure.
    std::string_view s = lines[index].text;
    for (;;) {
        while (pos < s.size() && isHexDigit(s[pos])) {
            std::size_t end = pos;
            unsigned long value = 0;
            while (end < s.size() && isHexDigit(s[end])) {
                value = value * 16 + hexValue(s[end++]);
                // Checked after each digit, so value cannot overflow however long the run is;
                // leading zeros are accepted.
                if (value > 0xFF)
                    return false;
            }
            out += static_cast<char>(value);
            pos = skipSpaces(s, end);
            // The comma is optional: 01 02 and 01,02 give the same two bytes.
            if (pos < s.size() && s[pos] == ',')
                ++pos;
            pos = skipSpaces(s, pos);
        }
        pos = skipSpaces(s, pos);
        // Reaching the end without digits is success, so an empty list is a value of zero bytes.
        if (pos >= s.size())
            return true;
        // Only a backslash with a line after it continues the list; what follows the backslash on
        // its own line is ignored.
        if (s[pos] != '\\' || index + 1 >= lines.size())
            return false;
        ++index;
        s = lines[index].text;
        pos = skipSpaces(s, 0);
    }
}

// Accepts any line: one that names no value comes back with isValue false and a lineCount of 1.
// Only hex data reads past the given line, so index must be the first line of a value and not a
// continuation.
template <class Lines>
ParsedValue parseValueAt(const Lines& lines, std::size_t index)
{
    ParsedValue result;
    const std::string_view s = lines[index].text;
    std::size_t pos = skipSpaces(s, 0);
    if (pos >= s.size() || (s[pos] != '@' && s[pos] != '"'))
        return result;
    // The at sign marks the key's default value, whose name stays empty.
    if (s[pos] == '@') {
        ++pos;
    } else {
        const auto after = parseString(s, pos + 1, '"', result.name);
        if (!after)
            return result;
        pos = *after;
    }
    pos = skipSpaces(s, pos);
    if (pos >= s.size() || s[pos] != '=')
        return result;
    // Set before the data is read, so a value with unreadable data still occupies its name and can
    // be found and replaced.
    result.isValue = true;
    pos = skipSpaces(s, pos + 1);
    const std::string_view rest = s.substr(pos);

    struct Tag {
        std::string_view text;
        std::uint32_t type;
        bool string;
    };
    // The string tags include the opening quote, so their length leads straight to the first
    // character. Numbered hex types do not match "hex:" and are handled further down.
    static const Tag tags[] = {
        {"\"", RegType::Sz, true},          {"str:\"", RegType::Sz, true},
        {"str(2):\"", RegType::ExpandSz, true}, {"str(7):\"", RegType::MultiSz, true},
        {"hex:", RegType::Binary, false},
    };
    for (const Tag& tag : tags) {
        if (!rest.starts_with(tag.text))
            continue;
        if (tag.string) {
            std::u16string text;
            if (parseString(s, pos + tag.text.size(), '"', text)) {
                // Restores the terminator that the file leaves out: "A" becomes the bytes 41 00 00
                // 00, and an empty string becomes two zero bytes.
                text += u'\0';
                result.data = {tag.type, u16Bytes(text)};
            }
        } else {
            std::size_t last = index;
            std::string bytes;
            const bool ok = parseHexList(lines, last, pos + tag.text.size(), bytes);
            // Set even when the list is malformed, so that callers skip the continuation lines
            // already consumed.
            result.lineCount = last - index + 1;
            if (ok)
                result.data = {tag.type, bytes};
        }
        return result;
    }
    if (rest.starts_with("dword:")) {
        std::size_t p = 6;
        std::uint64_t value = 0;
        p = skipSpaces(rest, p);
        while (p < rest.size() && isHexDigit(rest[p])) {
            // Too many digits saturate at FFFFFFFF instead of wrapping, and the 64-bit type leaves
            // room for the multiplication. No digits at all give 0.
            value = std::min<std::uint64_t>(value * 16 + hexValue(rest[p++]), 0xFFFFFFFFull);
        }
        std::string bytes(4, '\0');
        // Stored low byte first: dword:00000102 becomes 02 01 00 00.
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        result.data = {RegType::Dword, bytes};
        return result;
    }
    if (rest.starts_with("hex(")) {
        std::size_t p = 4;
        std::uint64_t type = 0;
        const std::size_t digits = p;
        while (p < rest.size() && isHexDigit(rest[p]))
            type = std::min<std::uint64_t>(type * 16 + hexValue(rest[p++]), 0xFFFFFFFFull);
        // At least one digit and the closing "):" are required; otherwise the value keeps its name
        // but has no data.
        if (p == digits || rest.substr(p, 2) != "):")
            return result;
        std::size_t last = index;
        std::string bytes;
        // p counts from the start of rest, so pos is added to get back to a position in the whole
        // line.
        const bool ok = parseHexList(lines, last, pos + p + 2, bytes);
        result.lineCount = last - index + 1;
        if (ok)
            result.data = {static_cast<std::uint32_t>(type), bytes};
    }
    return result;
}

// The parsing templates need only a text member, so they work on these lines and on the class's
// own lines alike.
struct TextLine {
    std::string text;
    std::string eol;
};

// Joining text and eol of the lines gives back the input exactly. The last eol is empty when the
// input lacks a final newline; a final newline adds no empty line, and empty input gives no lines.
template <class L>
std::vector<L> splitLines(std::string_view text)
{
    std::vector<L> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        L line;
        if (end == std::string_view::npos) {
            line.text = std::string(text.substr(start));
            start = text.size();
        } else {
            std::size_t stop = end;
            // A carriage return counts as part of the line end only directly before the newline;
            // elsewhere it stays in the text.
            if (stop > start && text[stop - 1] == '\r')
                --stop;
            line.text = std::string(text.substr(start, stop - start));
            line.eol = std::string(text.substr(stop, end + 1 - stop));
            start = end + 1;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Comparing part by part keeps subkeys next to their parent. A\B sorts before "A B", because the
// part A is a prefix of "A B"; as whole strings the space would sort ahead of the backslash.
bool pathLess(const std::u16string& a, const std::u16string& b)
{
    const auto pa = splitPath(a), pb = splitPath(b);
    return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end());
}

} // namespace

std::string utf8ToUtf16le(std::string_view utf8)
{
    return u16Bytes(utf8ToU16(utf8));
}

std::string utf16leToUtf8(std::string_view utf16)
{
    std::u16string text = bytesU16(utf16);
    // Cuts at the first NUL; without one, find gives npos and the minimum keeps the whole text.
    text.resize(std::min(text.size(), text.find(u'\0')));
    return u16ToUtf8(text);
}

// Strings lose their terminator and whatever follows it. Other types, multi-strings included, keep
// their raw bytes, so a multi-string is still UTF-16LE here.
RegistryValue toRegistryValue(const WineValueData& data)
{
    if (data.type == RegType::Sz || data.type == RegType::ExpandSz)
        return {data.type, utf16leToUtf8(data.bytes)};
    return {data.type, data.bytes};
}

// The reverse of toRegistryValue: a string is cut at its first NUL and gets exactly one two-byte
// terminator, while other types must already hold their stored bytes.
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
    // Nanoseconds divided by 100 are file time ticks, which are then moved from the 1970 start to
    // the 1601 one.
    return kFileTimeOf1970 + std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count() / 100;
}

// Gives the lines without line ends. There is at least one, and more than one only for long hex
// data.
std::vector<std::string> wineValueLines(std::u16string_view name, const WineValueData& data)
{
    std::string line = name.empty() ? std::string("@=") : "\"" + escaped(name, "\"\"") + "\"=";
    const std::u16string text = bytesU16(data.bytes);
    switch (data.type) {
    case RegType::Sz:
    case RegType::ExpandSz:
    case RegType::MultiSz:
        // Only properly terminated strings are written as text.
        if (data.bytes.size() >= 2 && data.bytes.size() % 2 == 0 && text.back() == 0) {
            // A plain string has no tag, only the opening quote; the other two carry their type
            // number, as in str(2):.
            if (data.type != RegType::Sz) {
                char tag[16];
                std::snprintf(tag, sizeof tag, "str(%x):", static_cast<unsigned>(data.type));
                line += tag;
            }
            line += "\"" + escaped(text, "\"\"") + "\"";
            return {line};
        }
        // A string with an odd byte count or no terminator goes on to the hex form, which
        // preserves its bytes exactly.
        break;
    case RegType::Dword:
        // A dword of any other size is written as hex too, since the text form can only express
        // four bytes.
        if (data.bytes.size() == 4) {
            std::uint32_t value = 0;
            for (int i = 3; i >= 0; --i)
                value = (value << 8) | static_cast<unsigned char>(data.bytes[i]);
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "dword:%08x", static_cast<unsigned>(value));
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
        std::snprintf(tag, sizeof tag, "hex(%x):", static_cast<unsigned>(data.type));
        line += tag;
    }
    // Wine counts the comma only when it decides where to break, and breaks after it.
    std::vector<std::string> lines;
    // Each byte counts three columns with its comma. A line starting with "ab"=hex: begins at 9
    // and breaks after 23 bytes, at 78; a continuation line begins at 2 and breaks after 25, at
    // 77.
    std::size_t count = line.size();
    for (std::size_t i = 0; i < data.bytes.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(data.bytes[i]));
        line += hex;
        count += 2;
        // The last byte gets neither comma nor backslash, so the data never ends with a
        // continuation that has no next line.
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

std::optional<WineRegistryFile> WineRegistryFile::parse(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    WineRegistryFile file;
    for (TextLine& line : splitLines<TextLine>(text))
        file.lines_.push_back({std::move(line.text), std::move(line.eol)});
    // The header must match in full, without even a trailing space. index() runs last because it
    // needs the lines, and it refuses the file when the architecture lines are bad.
    if (file.lines_.empty() || file.lines_[0].text != kHeader || !file.index())
        return std::nullopt;
    return file;
}

// An empty arch leaves out the #arch line; otherwise it must be win32 or win64, the two values
// index() accepts.
WineRegistryFile WineRegistryFile::empty(std::string_view relativeTo, std::string_view arch)
{
    WineRegistryFile file;
    std::u16string parts = utf8ToU16(relativeTo);
    std::string root;
    for (const std::u16string& part : splitPath(parts)) {
        // Separators are doubled in the file, so REGISTRY\Machine is written as REGISTRY\\Machine.
        if (!root.empty())
            root += "\\\\";
        root += escaped(part, "[]");
    }
    file.lines_.push_back({std::string(kHeader), "\n"});
    file.lines_.push_back({";; All keys relative to " + root, "\n"});
    if (!arch.empty()) {
        file.lines_.push_back({"", "\n"});
        file.lines_.push_back({"#arch=" + std::string(arch), "\n"});
    }
    file.index();
    return file;
}

// Rebuilds all derived state from the lines and must follow each edit that moves them. False means
// an architecture line is unknown or contradicts an earlier one; the state is then incomplete.
bool WineRegistryFile::index()
{
    sections_.clear();
    lastSection_.clear();
    arch_.clear();
    bool inKey = false;
    for (std::size_t i = 1; i < lines_.size(); ++i) {
        const std::string_view s = lines_[i].text;
        const std::size_t pos = skipSpaces(s, 0);
        if (pos >= s.size())
            continue;
        if (s[pos] == '[') {
            // A section runs from its header up to the next one; the last keeps the end of the
            // file, set when it was added.
            if (!sections_.empty())
                sections_.back().end = i;
            std::u16string path;
            if (parseString(s, pos + 1, ']', path)) {
                sections_.push_back({i, lines_.size(), folded(path)});
                // When a path occurs twice, the later section takes over the lookup, while the
                // earlier one stays in sections_.
                lastSection_[sections_.back().path] = sections_.size() - 1;
            } else {
                sections_.push_back({i, lines_.size(), u"\\"}); // never matches a clean path
            }
            inKey = true;
        } else if (s[pos] == '@' || s[pos] == '"') {
            // Hex data may continue on the following lines.
            i += parseValueAt(lines_, i).lineCount - 1;
        } else if (s[pos] == '#' && !inKey && s.substr(pos).starts_with("#arch=")) {
            const std::string_view arch = s.substr(pos + 6);
            if (arch != "win32" && arch != "win64")
                return false;
            if (!arch_.empty() && arch_ != arch)
                return false;
            arch_ = std::string(arch);
        }
    }
    return true;
}

// Expects a path already passed through foldedPath. The pointer leads into sections_ and dies with
// the next index().
const WineRegistryFile::Section* WineRegistryFile::findSection(const std::u16string& folded) const
{
    const auto found = lastSection_.find(folded);
    return found == lastSection_.end() ? nullptr : &sections_[found->second];
}

// Spans come in file order and may repeat a name; callers let the last one count. Their line
// numbers hold only until lines are inserted or erased.
std::vector<WineRegistryFile::ValueSpan> WineRegistryFile::valuesOf(const Section& section) const
{
    std::vector<ValueSpan> spans;
    for (std::size_t i = section.header + 1; i < section.end; ++i) {
        const ParsedValue parsed = parseValueAt(lines_, i);
        if (parsed.isValue)
            spans.push_back({i, parsed.lineCount, folded(parsed.name)});
        i += parsed.lineCount - 1;
    }
    return spans;
}

bool WineRegistryFile::hasKey(std::string_view path) const
{
    // Wine leaves out keys that hold only subkeys: their subkeys make them exist.
    const std::u16string key = foldedPath(path);
    // An empty path is the root of the file, which needs no section to exist.
    if (key.empty() || findSection(key))
        return true;
    // The separator at the end keeps SOFTWARE\FOOBAR from making SOFTWARE\FOO exist.
    const std::u16string below = key + u'\\';
    return std::any_of(sections_.begin(), sections_.end(),
                       [&](const Section& s) { return s.path.starts_with(below); });
}

std::optional<WineValueData> WineRegistryFile::value(std::string_view path, std::string_view name) const
{
    const Section* section = findSection(foldedPath(path));
    if (!section)
        return std::nullopt;
    const std::u16string wanted = folded(utf8ToU16(name));
    std::optional<WineValueData> result;
    // Runs through to the end so that the last value of a repeated name wins, matching setValue's
    // search from the back. Unreadable data comes back as a value of type None, not as nothing.
    for (const ValueSpan& span : valuesOf(*section))
        if (span.name == wanted)
            result = parseValueAt(lines_, span.first).data;
    return result;
}

// The header is spelled as in path; foldedKey serves only to find the sorted place.
std::size_t WineRegistryFile::insertSection(std::string_view path, const std::u16string& foldedKey,
                                            std::int64_t fileTime)
{
    std::string name;
    for (const std::u16string& part : splitPath(utf8ToU16(path))) {
        if (part.empty())
            continue;
        if (!name.empty())
            name += "\\\\";
        name += escaped(part, "[]");
    }
    std::vector<Line> block{{"[" + name + "] " + unixSeconds(fileTime), "\n"}, {fileTimeHex(fileTime), "\n"}};
    std::size_t at = lines_.size();
    for (const Section& section : sections_) {
        // Stops at the first section that sorts after the new key, so B goes ahead of C. Headers
        // that could not be read have no usable order and are passed over.
        if (section.path != u"\\" && pathLess(foldedKey, section.path)) {
            at = section.header;
            break;
        }
    }
    if (at == lines_.size()) {
        // Without this, the new block would run into an unterminated last line.
        if (!lines_.empty() && lines_.back().eol.empty())
            lines_.back().eol = "\n";
        // The blank separator goes ahead of a block at the end of the file, but after one placed
        // before another section.
        block.insert(block.begin(), Line{"", "\n"});
    } else {
        block.push_back({"", "\n"});
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
    index();
    return at;
}

// Sets both time stamps of a key: seconds in the header and ticks in the #time line. It may insert
// a line and reindex, after which the section passed in must not be used.
void WineRegistryFile::touch(const Section& section, std::int64_t fileTime)
{
    Line& header = lines_[section.header];
    const std::size_t open = skipSpaces(header.text, 0);
    std::u16string ignored;
    // Keeps the header up to its closing bracket, with the path as written, and replaces all that
    // follows. A header without a bracket stays untouched.
    if (const auto close = parseString(header.text, open + 1, ']', ignored))
        header.text = header.text.substr(0, *close) + " " + unixSeconds(fileTime);
    std::size_t i = section.header + 1;
    for (; i < section.end && isOption(lines_[i].text); ++i) {
        const std::string_view s = lines_[i].text;
        if (s.substr(skipSpaces(s, 0)).starts_with("#time=")) {
            lines_[i].text = fileTimeHex(fileTime);
            // The text changed but no line moved, so the index still holds.
            return;
        }
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(section.header + 1),
                  Line{fileTimeHex(fileTime), "\n"});
    index();
}

bool WineRegistryFile::addKey(std::string_view path, std::int64_t fileTime)
{
    // A key that exists only through its subkeys counts as present and gets no section of its own
    // here.
    if (hasKey(path))
        return false;
    insertSection(path, foldedPath(path), fileTime);
    return true;
}

// False means the last value of that name already has this type and data, and nothing was changed;
// callers can then skip writing the file.
bool WineRegistryFile::setValue(std::string_view path, std::string_view name, const WineValueData& data,
                                std::int64_t fileTime)
{
    const std::u16string key = foldedPath(path);
    const std::u16string valueName = utf8ToU16(name);
    const std::u16string wanted = folded(valueName);
    // Asks for the section and not hasKey: a key implied by its subkeys needs a section before it
    // can hold a value.
    if (!findSection(key))
        insertSection(path, key, fileTime);

    std::vector<ValueSpan> spans = valuesOf(*findSection(key));
    const auto same = std::find_if(spans.rbegin(), spans.rend(), [&](const ValueSpan& s) { return s.name == wanted; });
    if (same != spans.rend() && parseValueAt(lines_, same->first).data == data)
        return false;

    // Section and spans are fetched again below because touch() may have inserted a line and
    // rebuilt the index.
    touch(*findSection(key), fileTime);
    const Section& section = *findSection(key);
    spans = valuesOf(section);

    // Wine keeps the name as first stored when it replaces a value.
    const auto existing = std::find_if(spans.rbegin(), spans.rend(), [&](const ValueSpan& s) { return s.name == wanted; });
    const std::u16string storedName = existing == spans.rend() ? valueName : parseValueAt(lines_, existing->first).name;
    std::vector<Line> block;
    for (std::string& text : wineValueLines(storedName, data))
        block.push_back({std::move(text), "\n"});

    // Replace the last value of that name in place and drop earlier ones; a new value goes to
    // its sorted place.
    std::size_t at = section.header + 1;
    // The starting place for a key without values is right below its option lines.
    while (at < section.end && isOption(lines_[at].text))
        ++at;
    std::size_t replaceCount = 0;
    bool placed = false;
    // Working from the back keeps the line numbers of the remaining spans valid while later lines
    // are erased.
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
        if (span->name != wanted)
            continue;
        if (!placed) {
            at = span->first;
            replaceCount = span->count;
            placed = true;
        } else {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(span->first),
                         lines_.begin() + static_cast<std::ptrdiff_t>(span->first + span->count));
            // Lines removed above move the target up: with one-line duplicates at 10 and 14,
            // erasing 10 turns 14 into 13.
            at -= span->count;
        }
    }
    if (!placed) {
        // Nothing was erased on this path, so the spans are still exact. With A and C present, B
        // goes ahead of C; a name after all others goes right behind the last value, before any
        // blank line.
        for (const ValueSpan& span : spans) {
            if (wanted < span.name) {
                at = span.first;
                placed = true;
                break;
            }
            at = span.first + span.count;
        }
    }
    if (replaceCount) {
        // A replaced line keeps its line end.
        block.back().eol = lines_[at + replaceCount - 1].eol;
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                     lines_.begin() + static_cast<std::ptrdiff_t>(at + replaceCount));
    } else if (at == lines_.size() && !lines_.empty() && lines_.back().eol.empty()) {
        lines_.back().eol = "\n";
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
    index();
    return true;
}

// Lines no edit has touched come out as they were read, line ends included.
std::string WineRegistryFile::text() const
{
    std::string out;
    for (const Line& line : lines_)
        out += line.text + line.eol;
    return out;
}

// Reads the first key of the text only: lines ahead of its header are skipped and a second header
// ends the search. The last value of the name wins, and no match gives nothing.
std::optional<WineValueData> valueFromRegExport(std::string_view text, std::string_view name)
{
    const std::vector<TextLine> lines = splitLines<TextLine>(text);
    const std::u16string wanted = folded(utf8ToU16(name));
    bool inKey = false;
    std::optional<WineValueData> result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view s = lines[i].text;
        const std::size_t pos = skipSpaces(s, 0);
        if (pos < s.size() && s[pos] == '[') {
            if (inKey)
                break;
            inKey = true;
            continue;
        }
        if (!inKey)
            continue;
        const ParsedValue parsed = parseValueAt(lines, i);
        if (parsed.isValue && folded(parsed.name) == wanted)
            result = parsed.data;
        // Steps over continuation lines, which would otherwise be examined as lines of their own.
        i += parsed.lineCount - 1;
    }
    return result;
}

} // namespace quorvane
