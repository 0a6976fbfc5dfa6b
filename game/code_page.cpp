#include "game/code_page.h"

#include "core/text/utf8.h"
#include "core/text/windows1252.h"

#include <array>

#ifdef _WIN32
#include "core/text/windows_text.h"
#else
#include "game/wine/wine_code_page.h"

#include <cerrno>
#include <iconv.h>
#endif

namespace quorvane {

std::optional<std::u32string> decodeUtf8(std::string_view utf8)
{
    std::u32string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        int extra = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + extra >= utf8.size())
            return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (next & 0x3F);
        }
        const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
            return std::nullopt;
        out.push_back(cp);
        i += 1 + extra;
    }
    return out;
}

std::string encodeUtf8(std::u32string_view codePoints)
{
    std::string out;
    for (char32_t cp : codePoints)
        appendUtf8(out, cp);
    return out;
}

std::optional<std::string> utf8ToWindows1252(std::string_view utf8)
{
    const auto codePoints = decodeUtf8(utf8);
    if (!codePoints)
        return std::nullopt;
    std::string out;
    out.reserve(codePoints->size());
    for (char32_t cp : *codePoints) {
        const std::optional<char> byte = windows1252Byte(cp);
        if (!byte)
            return std::nullopt;
        out += *byte;
    }
    return out;
}

std::string windows1252ToUtf8(std::string_view bytes)
{
    std::u32string codePoints;
    codePoints.reserve(bytes.size());
    for (char c : bytes) {
        codePoints.push_back(windows1252CodePoint(static_cast<unsigned char>(c)));
    }
    return encodeUtf8(codePoints);
}

#ifndef _WIN32
namespace {

std::optional<std::string> convertWithIconv(std::string_view utf8, const std::string& target)
{
    const iconv_t converter = ::iconv_open(target.c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string in(utf8);
    std::string out(in.size() * 4 + 8, '\0');
    char* inAt = in.data();
    std::size_t inLeft = in.size();
    char* outAt = out.data();
    std::size_t outLeft = out.size();
    // Without //TRANSLIT a character the code page lacks fails the conversion (EILSEQ).
    const std::size_t converted = ::iconv(converter, &inAt, &inLeft, &outAt, &outLeft);
    const bool flushed = converted != static_cast<std::size_t>(-1)
                      && ::iconv(converter, nullptr, nullptr, &outAt, &outLeft) != static_cast<std::size_t>(-1);
    ::iconv_close(converter);
    if (!flushed || inLeft != 0)
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace
#endif

std::uint32_t gameCodePage()
{
#ifdef _WIN32
    return GetACP();
#else
    return wineAnsiCodePage();
#endif
}

std::optional<std::string> toCodePage(std::string_view utf8, std::uint32_t codePage)
{
    if (!decodeUtf8(utf8))
        return std::nullopt;
#ifdef _WIN32
    return fromWide(toWide(utf8, CP_UTF8), codePage);
#else
    if (codePage == 1252)
        return utf8ToWindows1252(utf8); // as Wine maps it, the five unassigned bytes included
    if (codePage == 65001)
        return std::string(utf8);
    return convertWithIconv(utf8, "CP" + std::to_string(codePage));
#endif
}

std::optional<std::string> toGameCodePage(std::string_view utf8)
{
    return toCodePage(utf8, gameCodePage());
}

} // namespace quorvane
