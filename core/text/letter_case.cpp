#include "core/text/letter_case.h"

#ifdef _WIN32

#include <array>
#include <memory>

#include <windows.h>

namespace quorvane {

namespace {

// The system's uppercase of every UTF-16 code unit of the basic plane, made by one call.
const std::array<wchar_t, 0x10000>& upperTable()
{
    static const std::unique_ptr<std::array<wchar_t, 0x10000>> table = [] {
        auto units = std::make_unique<std::array<wchar_t, 0x10000>>();
        for (unsigned c = 0; c < 0x10000; ++c)
            (*units)[c] = static_cast<wchar_t>(c >= 0xD800 && c < 0xE000 ? 'a' : c);
        auto upper = std::make_unique<std::array<wchar_t, 0x10000>>(*units);
        if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, units->data(), 0x10000, upper->data(), 0x10000,
                          nullptr, nullptr, 0)
            != 0x10000)
            *upper = *units;
        for (unsigned c = 0xD800; c < 0xE000; ++c)
            (*upper)[c] = static_cast<wchar_t>(c);
        return upper;
    }();
    return *table;
}

} // namespace

char32_t foldLetterCase(char32_t c)
{
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? c - 32 : c;
    if (c < 0x10000)
        return upperTable()[c];
    wchar_t pair[2] = {static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)),
                       static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
    wchar_t upper[2] = {};
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, pair, 2, upper, 2, nullptr, nullptr, 0) != 2)
        return c;
    return 0x10000 + ((static_cast<char32_t>(upper[0]) - 0xD800) << 10) + (static_cast<char32_t>(upper[1]) - 0xDC00);
}

} // namespace quorvane

#else

#include <unicode/uchar.h>

namespace quorvane {

char32_t foldLetterCase(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

} // namespace quorvane

#endif

#include "core/text/utf8.h"
#include "core/text/windows1252.h"

#include <algorithm>
#include <bit>

namespace quorvane {

namespace {

// The next letter of a name, folded.
char32_t nextLetter(std::string_view text, std::size_t& i, Letters letters)
{
    const auto b = static_cast<unsigned char>(text[i]);
    switch (letters) {
    case Letters::Utf8:
        if (const std::optional<char32_t> c = decodeUtf8At(text, i, Surrogates::Kept))
            return foldLetterCase(*c);
        // Above every code point, so that it equals only itself.
        return static_cast<char32_t>(0x110000 + static_cast<unsigned char>(text[i++]));
    case Letters::Windows1252:
        ++i;
        return foldLetterCase(windows1252CodePoint(b));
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

} // namespace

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

std::uint64_t nameHashBeyondAscii(std::string_view name, Letters letters)
{
    using namespace name_hash;
    // The folded letters as a stream of bytes (an ASCII letter as one byte, any other as a marker
    // and four bytes), taken eight at a time. Runs of ASCII are folded eight bytes at once.
    // A word read with memcpy holds its bytes in the order `add` puts them: little-endian only.
    static_assert(std::endian::native == std::endian::little);
    std::uint64_t hash = seed;
    std::uint64_t pending = 0;
    unsigned count = 0;
    const auto mix = [&](std::uint64_t word) { hash = mixedWord(hash, word); };
    const auto add = [&](unsigned char byte) {
        pending |= static_cast<std::uint64_t>(byte) << (8 * count);
        if (++count == 8) {
            mix(pending);
            pending = 0;
            count = 0;
        }
    };
    for (std::size_t i = 0; i < name.size();) {
        if (count == 0) {
            // Up to eight bytes at once; fewer only at the end of the name, where the rest of the
            // word stays zero as it would in `pending`.
            const std::size_t take = std::min<std::size_t>(8, name.size() - i);
            std::uint64_t word = 0;
            std::memcpy(&word, name.data() + i, take);
            if (!(word & highBits)) {
                mix(foldedAsciiWord(word));
                i += take;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            add(c >= 'A' && c <= 'Z' ? c + 32 : c);
            ++i;
            continue;
        }
        // Folded letters compare in the platform's case; the hash takes ASCII in lower case everywhere.
        char32_t letter = nextLetter(name, i, letters);
        if (letter >= 'A' && letter <= 'Z')
            letter += 32;
        if (letter < 0x80) {
            add(static_cast<unsigned char>(letter));
        } else {
            add(0xFF);
            for (int shift = 0; shift < 32; shift += 8)
                add(static_cast<unsigned char>(letter >> shift));
        }
    }
    if (count > 0)
        mix(pending);
    return finished(hash);
}

} // namespace quorvane
