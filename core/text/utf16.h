#pragma once

// UTF-16 to and from UTF-8: as code units (std::u16string) and as bytes of either order.

#include <string>
#include <string_view>

namespace quorvane {

// Hands `put` the UTF-16 code units of a code point: a surrogate pair above U+FFFF.
template <class Put>
void putUtf16(Put&& put, char32_t c)
{
    if (c >= 0x10000) {
        c -= 0x10000;
        put(static_cast<char16_t>(0xD800 + (c >> 10)));
        put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        put(static_cast<char16_t>(c));
    }
}

// UTF-8 to UTF-16; a byte that begins no UTF-8 sequence stands for itself (decodeUtf8OrLatin1At).
std::u16string utf8ToUtf16(std::string_view utf8);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);

// Code units as bytes in little-endian order, and back (an odd last byte is not read).
std::string utf16leBytes(std::u16string_view units);
std::u16string utf16leUnits(std::string_view bytes);
// The conversions above with the UTF-16 as such bytes.
std::string utf8ToUtf16le(std::string_view utf8);
std::string utf16leToUtf8(std::string_view bytes);

// Lossless both ways for any sequence of code units: lone surrogates stay as WTF-8 (see
// Surrogates::Kept). From bytes an odd last byte is not read; to bytes a byte that begins no
// WTF-8 sequence becomes U+FFFD.
enum class ByteOrder { LittleEndian, BigEndian };
std::string utf16ToWtf8(std::string_view bytes, ByteOrder order);
std::string wtf8ToUtf16(std::string_view wtf8, ByteOrder order);

} // namespace quorvane
