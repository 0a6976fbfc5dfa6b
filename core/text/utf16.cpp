/*
 * Converts between UTF-8 and UTF-16, held as code units or as bytes of either order. Towards
 * UTF-8, utf8Of has forEachCodePoint join surrogate pairs and encodes the results; the other way,
 * each decoded code point goes through putUtf16 into a sink that appends units or bytes. unitsOf
 * and appendUnitTo do the byte order by arithmetic, so the machine's own order does not matter.
 */
#include "core/text/utf16.h"

#include "core/text/utf8.h"

namespace quorvane {

namespace {

bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c < 0xE000;
}

// Calls put(code point) for each code point of `count` code units, a lone surrogate as itself.
template <class Unit, class Put>
void forEachCodePoint(std::size_t count, Unit unit, Put put)
{
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = unit(i);
        // D83D DE00 joins as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the second unit is
        // skipped. A high surrogate at the very end has no partner and passes through alone.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count) {
            const char32_t next = unit(i + 1);
            if (next >= 0xDC00 && next < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        put(c);
    }
}

// The code unit at `index` of UTF-16 bytes.
auto unitsOf(std::string_view bytes, ByteOrder order)
{
    // Holds a view, so the bytes must outlive the lambda, and `index` must stay below half their
    // count. Little-endian 3D D8 reads as 0xD83D; the unsigned casts keep D8 from being
    // sign-extended.
    return [bytes, big = order == ByteOrder::BigEndian](std::size_t index) {
        const auto first = static_cast<unsigned char>(bytes[2 * index]);
        const auto second = static_cast<unsigned char>(bytes[2 * index + 1]);
        return static_cast<char32_t>(big ? (first << 8 | second) : (second << 8 | first));
    };
}

auto appendUnitTo(std::string& bytes, ByteOrder order)
{
    // Keeps a reference to `bytes`, which must outlive the lambda. U+20AC goes out as AC 20 in
    // little-endian order, 20 AC in big-endian.
    return [&bytes, big = order == ByteOrder::BigEndian](char16_t unit) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes += big ? high : low;
        bytes += big ? low : high;
    };
}

std::string utf8Of(std::size_t count, auto unit, Surrogates surrogates)
{
    std::string out;
    out.reserve(count);
    forEachCodePoint(count, unit, [&](char32_t c) {
        // Pairs are already joined here, so a surrogate that arrives is a lone one.
        appendUtf8(out, surrogates == Surrogates::Refused && isSurrogate(c) ? char32_t(0xFFFD) : c);
    });
    return out;
}

} // namespace

std::u16string utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    const auto put = [&](char16_t unit) { out += unit; };
    // No step in the loop header: the decoder moves `pos` itself.
    for (std::size_t pos = 0; pos < utf8.size();)
        putUtf16(put, decodeUtf8OrLatin1At(utf8, pos));
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16)
{
    return utf8Of(
        utf16.size(), [utf16](std::size_t i) { return char32_t(utf16[i]); }, Surrogates::Refused);
}

std::string utf16leBytes(std::u16string_view units)
{
    std::string bytes;
    bytes.reserve(units.size() * 2);
    const auto put = appendUnitTo(bytes, ByteOrder::LittleEndian);
    for (const char16_t unit : units)
        put(unit);
    return bytes;
}

std::u16string utf16leUnits(std::string_view bytes)
{
    std::u16string units(bytes.size() / 2, u'\0');
    const auto unit = unitsOf(bytes, ByteOrder::LittleEndian);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(unit(i));
    return units;
}

std::string utf8ToUtf16le(std::string_view utf8)
{
    return utf16leBytes(utf8ToUtf16(utf8));
}

std::string utf16leToUtf8(std::string_view bytes)
{
    return utf8Of(bytes.size() / 2, unitsOf(bytes, ByteOrder::LittleEndian), Surrogates::Refused);
}

std::string utf16ToWtf8(std::string_view bytes, ByteOrder order)
{
    return utf8Of(bytes.size() / 2, unitsOf(bytes, order), Surrogates::Kept);
}

std::string wtf8ToUtf16(std::string_view wtf8, ByteOrder order)
{
    std::string bytes;
    // Enough for any input: no byte gives more than one unit, and a four-byte sequence gives two.
    bytes.reserve(wtf8.size() * 2);
    const auto put = appendUnitTo(bytes, order);
    for (std::size_t i = 0; i < wtf8.size();) {
        if (const std::optional<char32_t> c = decodeUtf8At(wtf8, i, Surrogates::Kept)) {
            putUtf16(put, *c);
        } else {
            // Only one byte is passed over, so decoding resumes right after it: 61 FF 62 becomes
            // the units 0061 FFFD 0062.
            ++i;
            put(0xFFFD);
        }
    }
    return bytes;
}

} // namespace quorvane
