/*
 * Validates and shortens UTF-8 text. asciiRunEnd skips plain ASCII in blocks, so isUtf8 calls the
 * decoder only where a byte of 0x80 or more stands.
 */
#include "core/text/utf8.h"

#include <cstdint>
#include <cstring>

namespace quorvane {

namespace {

constexpr std::uint64_t highBits = 0x8080808080808080ull;

// Where the run of ASCII that begins at `i` ends: 32 bytes at a time, then eight, then one.
std::size_t asciiRunEnd(std::string_view text, std::size_t i)
{
    // A block with a high bit set is left to the smaller steps: with the first such byte at 13 of
    // 40, `i` goes to 8 by word, then to 13 by byte.
    while (i + 32 <= text.size()) {
        std::uint64_t words[4];
        std::memcpy(words, text.data() + i, 32);
        if ((words[0] | words[1] | words[2] | words[3]) & highBits)
            break;
        i += 32;
    }
    while (i + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & highBits)
            break;
        i += 8;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    return i;
}

} // namespace

bool isUtf8(std::string_view text)
{
    for (std::size_t i = asciiRunEnd(text, 0); i < text.size(); i = asciiRunEnd(text, i)) {
        if (!decodeUtf8At(text, i))
            return false;
    }
    return true;
}

bool isAscii(std::string_view text)
{
    return asciiRunEnd(text, 0) == text.size();
}

std::string cutUtf8(std::string text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t cut = maxBytes;
    // Steps back to the start of a split character: 61 E2 82 AC cut at 3 goes back to 1 and leaves
    // 61. Three steps suffice for a four-byte sequence and bound the loss in malformed text.
    while (cut > 0 && maxBytes - cut < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

} // namespace quorvane
