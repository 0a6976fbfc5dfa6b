#pragma once

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorvane {

// Letter case folded one code point to one code point, over all of Unicode: on Windows the
// system's own mapping (the invariant uppercase that CompareStringOrdinal ignores), elsewhere
// ICU's simple case folding. Two names are the same name when their folded code points are equal.
char32_t foldLetterCase(char32_t c);

// Equal but for the letter case of ASCII letters: how Wine compares locale names and registry keys
// that are plain ASCII.
inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// How the bytes of a name decode to letters: Ascii folds only A-Z; Latin1 and Windows1252 take a
// byte for a character (Latin1 folds only within Latin-1); Utf8 decodes UTF-8, surrogates kept
// (a byte that begins no sequence stands for itself).
enum class Letters { Ascii, Latin1, Utf8, Windows1252 };

// The same name: the same letters once each is folded.
bool sameName(std::string_view a, std::string_view b, Letters letters);

// nameHash (below) of any name, letter by letter from its start; nameHash calls it for a name
// that holds more than ASCII.
std::uint64_t nameHashBeyondAscii(std::string_view name, Letters letters);

namespace name_hash {

inline constexpr std::uint64_t seed = 0x243F6A8885A308D3ull;
inline constexpr std::uint64_t highBits = 0x8080808080808080ull;

inline std::uint64_t mixedWord(std::uint64_t hash, std::uint64_t word)
{
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
    return hash ^ (hash >> 29);
}

inline std::uint64_t finished(std::uint64_t hash)
{
    hash ^= hash >> 32;
    hash *= 0xFF51AFD7ED558CCDull;
    return hash ^ (hash >> 33);
}

// Eight ASCII bytes with their capitals made small.
inline std::uint64_t foldedAsciiWord(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    const std::uint64_t upper = (word + (0x80 - 'A') * ones) & ~(word + (0x80 - 'Z' - 1) * ones) & highBits;
    return word | upper >> 2;
}

} // namespace name_hash

// Equal for names that sameName() takes as one. A name of ASCII is hashed here, eight bytes at a
// time with the state in registers: the hash tables of long key lists call this for every name.
inline std::uint64_t nameHash(std::string_view name, Letters letters)
{
    using namespace name_hash;
    std::uint64_t hash = seed;
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, name.data() + i, 8);
        if (word & highBits)
            return nameHashBeyondAscii(name, letters);
        hash = mixedWord(hash, foldedAsciiWord(word));
    }
    if (i < name.size()) {
        const std::size_t rest = name.size() - i;
        std::uint64_t word = 0;
        if (name.size() >= 8) {
            // The last eight bytes of the name, shifted so that only the rest remains.
            std::memcpy(&word, name.data() + name.size() - 8, 8);
            word >>= 8 * (8 - rest);
        } else {
            std::memcpy(&word, name.data(), rest);
        }
        if (word & highBits)
            return nameHashBeyondAscii(name, letters);
        hash = mixedWord(hash, foldedAsciiWord(word));
    }
    return finished(hash);
}

} // namespace quorvane
