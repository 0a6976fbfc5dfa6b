/*
 * Works out a settings file's encoding from its bytes and carries text between file, parser and
 * UTF-8 callers. The detected encoding steers the other conversions, so one edit must use the same
 * value throughout. UTF-16 content passes through toParserText before parsing and toFileBytes
 * after an edit, while 8-bit content is parsed as it stands. Names and values cross separately,
 * through toParserEncoding and fromParserEncoding.
 */
#include "slots/settings_encoding.h"

#include "core/text/utf16.h"
#include "core/text/utf8.h"
#include "core/text/windows1252.h"

#ifdef _WIN32
#include "core/text/windows_text.h"
#endif

namespace quorvane {

namespace {

constexpr std::string_view utf16LeBom = "\xFF\xFE";
constexpr std::string_view utf16BeBom = "\xFE\xFF";

// Anything but Utf16Be counts as little endian, so callers check needsConversion first.
ByteOrder byteOrderOf(SettingsEncoding encoding)
{
    return encoding == SettingsEncoding::Utf16Be ? ByteOrder::BigEndian : ByteOrder::LittleEndian;
}

} // namespace

SettingsEncoding detectEncoding(std::string_view bytes)
{
    // The bytes FF and FE never occur in UTF-8, so testing for these marks first cannot claim a
    // UTF-8 file.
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
    // A lone E9 before "=" is not valid UTF-8 and selects Windows1252; C3 A9 there selects Utf8.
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

Letters lettersOf(SettingsEncoding encoding)
{
    switch (encoding) {
    case SettingsEncoding::Windows1252:
        return Letters::Windows1252;
    case SettingsEncoding::AnsiCodePage:
#ifdef _WIN32
        if (GetACP() == 1252)
            return Letters::Windows1252;
        // Under other code pages only ASCII letters match without regard to case.
        return GetACP() == 28591 ? Letters::Latin1 : Letters::Ascii;
#endif
        [[fallthrough]];
    case SettingsEncoding::Utf8:
    case SettingsEncoding::Utf16Le:
    case SettingsEncoding::Utf16Be:
        break;
    }
    return Letters::Utf8;
}

bool needsConversion(SettingsEncoding encoding)
{
    return encoding == SettingsEncoding::Utf16Le || encoding == SettingsEncoding::Utf16Be;
}

std::string toParserText(std::string_view bytes, SettingsEncoding encoding)
{
    // Skips the two-byte mark, which must be present: shorter input makes substr throw.
    return utf16ToWtf8(bytes.substr(2), byteOrderOf(encoding));
}

std::string toFileBytes(std::string_view text, SettingsEncoding encoding, std::string_view original)
{
    std::string bytes(encoding == SettingsEncoding::Utf16Be ? utf16BeBom : utf16LeBom);
    bytes += wtf8ToUtf16(text, byteOrderOf(encoding));
    // With a 7-byte original, the mark takes 2 bytes and two code units 4; the seventh is appended
    // here, after the converted text.
    if (original.size() % 2)
        bytes += original.back();
    return bytes;
}

std::optional<std::string> toParserEncoding(std::string_view utf8, SettingsEncoding encoding)
{
    switch (encoding) {
    case SettingsEncoding::Windows1252:
        return utf8ToWindows1252(utf8);
    case SettingsEncoding::AnsiCodePage:
#ifdef _WIN32
        if (GetACP() != CP_UTF8)
            return fromWide(toWide(utf8, CP_UTF8), CP_ACP);
#endif
        // Reached when the active code page is UTF-8, or outside Windows: the text is then copied
        // unchanged.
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
    case SettingsEncoding::Windows1252:
        return windows1252ToUtf8(text);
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
