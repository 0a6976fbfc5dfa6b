#include "slots/settings_encoding.h"

#include "core/text/utf8.h"

#include "core/text/windows1252.h"

#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include "core/text/windows_text.h"
#endif

namespace quorvane {

namespace {

constexpr std::string_view utf16LeBom = "\xFF\xFE";
constexpr std::string_view utf16BeBom = "\xFE\xFF";

// Code points of code page 1252 for its bytes 0x80 to 0x9F; the five it leaves undefined map
// to the C1 control of the same number, as Windows converts them.
[[maybe_unused]] bool isAscii(std::string_view text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Decodes one UTF-8 (or, with `surrogates`, WTF-8) sequence; nothing when it is not one.
std::optional<char32_t> decodeOne(std::string_view text, std::size_t& i, bool surrogates)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > text.size())
        return std::nullopt;
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF))
        || (!surrogates && c >= 0xD800 && c < 0xE000))
        return std::nullopt;
    i += length;
    return c;
}

bool isUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        // Long runs of ASCII go 32 bytes at a time, then eight.
        while (i + 32 <= text.size()) {
            std::uint64_t words[4];
            std::memcpy(words, text.data() + i, 32);
            if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull)
                break;
            i += 32;
        }
        while (i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i < text.size() && !decodeOne(text, i, false))
            return false;
    }
    return true;
}

void appendUnit(std::string& out, char32_t unit, bool bigEndian)
{
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
}

} // namespace

SettingsEncoding detectEncoding(std::string_view bytes)
{
    if (bytes.starts_with(utf16LeBom))
        return SettingsEncoding::Utf16Le;
    if (bytes.starts_with(utf16BeBom))
        return SettingsEncoding::Utf16Be;
#ifdef _WIN32
    // ASCII reads the same in every encoding; without a byte order mark it is the platform's.
    if (!bytes.starts_with("\xEF\xBB\xBF") && isAscii(bytes))
        return newFileEncoding();
    return isUtf8(bytes) ? SettingsEncoding::Utf8 : SettingsEncoding::AnsiCodePage;
#else
    return isUtf8(bytes) ? SettingsEncoding::Utf8 : SettingsEncoding::Windows1252;
#endif
}

SettingsEncoding newFileEncoding()
{
#ifdef _WIN32
    return GetACP() == CP_UTF8 ? SettingsEncoding::Utf8 : SettingsEncoding::AnsiCodePage;
#else
    return SettingsEncoding::Utf8;
#endif
}

const char* newFileLineEnd()
{
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

ini::Letters lettersOf(SettingsEncoding encoding)
{
    switch (encoding) {
    case SettingsEncoding::Windows1252:
        return ini::Letters::Windows1252;
    case SettingsEncoding::AnsiCodePage:
#ifdef _WIN32
        if (GetACP() == 1252)
            return ini::Letters::Windows1252;
        return GetACP() == 28591 ? ini::Letters::Latin1 : ini::Letters::Ascii;
#endif
        [[fallthrough]];
    case SettingsEncoding::Utf8:
    case SettingsEncoding::Utf16Le:
    case SettingsEncoding::Utf16Be:
        break;
    }
    return ini::Letters::Utf8;
}

bool needsConversion(SettingsEncoding encoding)
{
    return encoding == SettingsEncoding::Utf16Le || encoding == SettingsEncoding::Utf16Be;
}

std::string toParserText(std::string_view bytes, SettingsEncoding encoding)
{
    const bool bigEndian = encoding == SettingsEncoding::Utf16Be;
    std::string text;
    text.reserve(bytes.size());
    const auto unitAt = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    std::size_t i = 2;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t c = unitAt(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t next = unitAt(i + 2);
            if (next >= 0xDC00 && next < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                i += 2;
            }
        }
        appendUtf8(text, c);
    }
    if (i < bytes.size())
        appendUtf8(text, 0xDC00 | static_cast<unsigned char>(bytes[i]));  // an odd last byte
    return text;
}

std::string toFileBytes(std::string_view text, SettingsEncoding encoding)
{
    const bool bigEndian = encoding == SettingsEncoding::Utf16Be;
    std::string bytes(bigEndian ? utf16BeBom : utf16LeBom);
    bytes.reserve(text.size() * 2 + 2);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const std::optional<char32_t> c = decodeOne(text, i, true);
        if (!c) {
            ++i;
            appendUnit(bytes, 0xFFFD, bigEndian);
        } else if (*c >= 0xDC00 && *c < 0xDD00 && i == text.size() && at + 3 == text.size()) {
            bytes += static_cast<char>(*c & 0xFF);  // the odd last byte comes back as it was
        } else if (*c >= 0x10000) {
            appendUnit(bytes, 0xD800 + ((*c - 0x10000) >> 10), bigEndian);
            appendUnit(bytes, 0xDC00 + ((*c - 0x10000) & 0x3FF), bigEndian);
        } else {
            appendUnit(bytes, *c, bigEndian);
        }
    }
    return bytes;
}

std::optional<std::string> toParserEncoding(std::string_view utf8, SettingsEncoding encoding)
{
    switch (encoding) {
    case SettingsEncoding::Windows1252: {
        std::string out;
        for (std::size_t i = 0; i < utf8.size();) {
            const std::optional<char32_t> c = decodeOne(utf8, i, false);
            const std::optional<char> b = c ? windows1252Byte(*c) : std::nullopt;
            if (!b)
                return std::nullopt;
            out += *b;
        }
        return out;
    }
    case SettingsEncoding::AnsiCodePage:
#ifdef _WIN32
        if (GetACP() != CP_UTF8)
            return fromWide(toWide(utf8, CP_UTF8), CP_ACP);
#endif
        [[fallthrough]];
    case SettingsEncoding::Utf8:
    case SettingsEncoding::Utf16Le:
    case SettingsEncoding::Utf16Be:
        break;
    }
    return std::string(utf8);
}

std::string fromParserEncoding(std::string_view text, SettingsEncoding encoding)
{
    switch (encoding) {
    case SettingsEncoding::Windows1252: {
        std::string out;
        out.reserve(text.size() + text.size() / 4);
        for (const char ch : text) {
            const auto b = static_cast<unsigned char>(ch);
            appendUtf8(out, windows1252CodePoint(b));
        }
        return out;
    }
    case SettingsEncoding::AnsiCodePage:
#ifdef _WIN32
        if (GetACP() != CP_UTF8)
            return fromWide(toWide(text, CP_ACP), CP_UTF8).value_or(std::string());
#endif
        [[fallthrough]];
    case SettingsEncoding::Utf8:
    case SettingsEncoding::Utf16Le:
    case SettingsEncoding::Utf16Be:
        break;
    }
    return std::string(text);
}

} // namespace quorvane
