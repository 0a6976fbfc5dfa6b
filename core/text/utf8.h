#pragma once

// UTF-8: one code point at a time both ways, the check of a whole text, and cutting a text short.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// Whether the three-byte forms of U+D800 to U+DFFF count. UTF-8 refuses them; WTF-8 keeps a lone
// UTF-16 surrogate in them, so that UTF-16 that is not well formed converts there and back.
enum class Surrogates { Refused, Kept };

// The code point of the UTF-8 sequence at `pos`, with `pos` moved past it; nothing, and `pos`
// left where it was, when the bytes there are no sequence (a stray or missing continuation byte,
// an overlong form, a code point above U+10FFFF, a surrogate unless kept, the text ending early).
// (Inline: the parsers call it for every byte beyond ASCII.)
inline std::optional<char32_t> decodeUtf8At(std::string_view text, std::size_t& pos,
                                            Surrogates surrogates = Surrogates::Refused)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || pos + length > text.size())
        return std::nullopt;
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(pos + k) & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (byte(pos + k) & 0x3F);
    }
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF))
        || (surrogates == Surrogates::Refused && c >= 0xD800 && c < 0xE000))
        return std::nullopt;
    pos += length;
    return c;
}

// The same, but a byte that begins no sequence is taken as the character of its own value
// (Latin-1), and `pos` moves past it: how Wine's registry reads bytes that are not UTF-8.
inline char32_t decodeUtf8OrLatin1At(std::string_view text, std::size_t& pos)
{
    if (const std::optional<char32_t> c = decodeUtf8At(text, pos))
        return *c;
    return static_cast<unsigned char>(text[pos++]);
}

// Appends the UTF-8 form of a code point (of a surrogate too, as WTF-8 writes it).
inline void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Whether the whole text is UTF-8 (surrogates refused). Runs of ASCII are passed 32 bytes at a time.
bool isUtf8(std::string_view text);

// Whether every byte is ASCII.
bool isAscii(std::string_view text);

// The first `maxBytes` bytes of UTF-8 text, shortened further so as not to split a character.
std::string cutUtf8(std::string text, std::size_t maxBytes);

} // namespace quorvane
