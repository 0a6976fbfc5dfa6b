#include "core/text/letter_case.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"
#include "core/text/windows1252.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace quorvane;
using namespace std::string_literals;

namespace {

TEST(Text, DecodesOneUtf8SequenceOrNothing)
{
    struct Case {
        std::string bytes;
        std::optional<char32_t> refused; // with surrogates refused
        std::optional<char32_t> kept;    // with surrogates kept (WTF-8)
    };
    const std::vector<Case> cases = {
        {"A", U'A', U'A'},
        {"\0"s, 0, 0},
        {"\xC3\xA4", 0xE4, 0xE4},
        {"\xE2\x82\xAC", 0x20AC, 0x20AC},
        {"\xF0\x9F\x98\x80", 0x1F600, 0x1F600},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 0x10FFFF},
        {"\xED\xA0\x80", std::nullopt, 0xD800}, // a surrogate
        {"\xED\xBF\xBF", std::nullopt, 0xDFFF},
        {"\xC0\x80", std::nullopt, std::nullopt}, // overlong forms
        {"\xC1\xBF", std::nullopt, std::nullopt},
        {"\xE0\x9F\xBF", std::nullopt, std::nullopt},
        {"\xF0\x8F\xBF\xBF", std::nullopt, std::nullopt},
        {"\xF4\x90\x80\x80", std::nullopt, std::nullopt}, // above U+10FFFF
        {"\xF5\x80\x80\x80", std::nullopt, std::nullopt},
        {"\xFF", std::nullopt, std::nullopt},
        {"\x80", std::nullopt, std::nullopt}, // a stray continuation byte
        {"\xC3", std::nullopt, std::nullopt}, // cut short
        {"\xE2\x82", std::nullopt, std::nullopt},
        {"\xC3\x41", std::nullopt, std::nullopt}, // a continuation byte missing
        {"\xF0\x9F\x41\x80", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        for (const Surrogates surrogates : {Surrogates::Refused, Surrogates::Kept}) {
            const std::optional<char32_t> expected = surrogates == Surrogates::Refused ? c.refused : c.kept;
            const std::string text = c.bytes + "z";
            std::size_t pos = 0;
            EXPECT_EQ(decodeUtf8At(text, pos, surrogates), expected) << testing::PrintToString(c.bytes);
            EXPECT_EQ(pos, expected ? c.bytes.size() : 0) << testing::PrintToString(c.bytes);
            std::size_t latin1Pos = 0;
            EXPECT_EQ(decodeUtf8OrLatin1At(text, latin1Pos),
                      c.refused ? *c.refused : static_cast<unsigned char>(c.bytes[0]));
            EXPECT_EQ(latin1Pos, c.refused ? c.bytes.size() : 1);
        }
    }
}

// A fault placed at every offset of a long ASCII text, so that the passes of 32 and of 8 bytes
// and the byte at a time each meet it.
TEST(Text, ChecksUtf8WhereverTheFaultStands)
{
    for (std::size_t at = 0; at < 80; ++at) {
        std::string text(80, 'a');
        EXPECT_TRUE(isUtf8(text));
        EXPECT_TRUE(isAscii(text));
        text.replace(at, 2, "\xC3\xA4");
        EXPECT_TRUE(isUtf8(text)) << at;
        EXPECT_FALSE(isAscii(text)) << at;
        text.replace(at, 2,
                     "\xC3"
                     "a");
        EXPECT_FALSE(isUtf8(text)) << at;
        text.replace(at, 2, "\xED\xA0\x80");
        EXPECT_FALSE(isUtf8(text)) << at;
    }
    EXPECT_TRUE(isUtf8(""));
    EXPECT_FALSE(isUtf8(std::string(40, 'a') + "\xE2\x82"));
}

TEST(Text, CutsUtf8WithoutSplittingACharacter)
{
    EXPECT_EQ(cutUtf8("abcdef", 4), "abcd");
    EXPECT_EQ(cutUtf8("abc\xC3\xA4", 4), "abc");
    EXPECT_EQ(cutUtf8("a\xF0\x9F\x98\x80", 4), "a");
    EXPECT_EQ(cutUtf8("\x80\x80\x80\x80\x80\x80", 4).size(), 1u);
    EXPECT_EQ(cutUtf8("ab", 4), "ab");
}

TEST(Text, ConvertsBetweenUtf8AndUtf16)
{
    const std::string utf8 = "a\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80";
    const std::string le("a\0\xfc\0\xac\x20\x3d\xd8\x00\xde", 10);
    EXPECT_EQ(utf8ToUtf16(utf8), u"a\u00FC\u20AC\U0001F600");
    EXPECT_EQ(utf8ToUtf16le(utf8), le);
    EXPECT_EQ(utf16leToUtf8(le), utf8);
    EXPECT_EQ(utf16leToUtf8(le + "x"), utf8);         // an odd last byte
    EXPECT_EQ(utf16leToUtf8("a\0\0\0b\0"s), "a\0b"s); // a NUL is a character
    EXPECT_EQ(utf16ToWtf8(le, ByteOrder::LittleEndian), utf8);
    EXPECT_EQ(wtf8ToUtf16(utf8, ByteOrder::BigEndian), std::string("\0a\0\xfc\x20\xac\xd8\x3d\xde\x00", 10));
    // Bytes that are not UTF-8 stand for themselves one way; lone surrogates become U+FFFD the other.
    EXPECT_EQ(utf8ToUtf16("\xFF\xC3(\xED\xA0\x80"), u"\u00FF\u00C3(\u00ED\u00A0\u0080");
    EXPECT_EQ(utf16ToUtf8(u"\xD800x\xDC00"), "\xEF\xBF\xBDx\xEF\xBF\xBD");
    // WTF-8 keeps them, and turns what it cannot read into U+FFFD.
    EXPECT_EQ(utf16ToWtf8("\x00\xD8x\x00\x00\xDC"s, ByteOrder::LittleEndian), "\xED\xA0\x80x\xED\xB0\x80");
    EXPECT_EQ(wtf8ToUtf16("\xFFx", ByteOrder::LittleEndian), "\xFD\xFFx\0"s);
}

// Any sequence of code units, well formed or not, comes back unit for unit through WTF-8.
TEST(Text, Utf16ThroughWtf8LosesNothing)
{
    const std::vector<char16_t> units = {u'a', u'\r', 0, 0xE4, 0x20AC, 0xD83D, 0xDE00, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFF};
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::u16string text;
        for (int n = std::uniform_int_distribution<int>(0, 12)(random); n > 0; --n)
            text += units[std::uniform_int_distribution<std::size_t>(0, units.size() - 1)(random)];
        for (const ByteOrder order : {ByteOrder::LittleEndian, ByteOrder::BigEndian}) {
            std::string bytes;
            for (const char16_t unit : text) {
                const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
                bytes += order == ByteOrder::BigEndian ? std::string{high, low} : std::string{low, high};
            }
            ASSERT_EQ(wtf8ToUtf16(utf16ToWtf8(bytes, order), order), bytes);
        }
        ASSERT_EQ(utf16leUnits(utf16leBytes(text)), text);
    }
}

TEST(Text, Windows1252BothWays)
{
    // Every byte maps to a character and back.
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(utf8ToWindows1252(windows1252ToUtf8(all)), all);
    EXPECT_EQ(windows1252ToUtf8("\x80\x9f\xe9"), "\xe2\x82\xac\xc5\xb8\xc3\xa9");
    EXPECT_FALSE(utf8ToWindows1252("\xe2\x98\x83")); // a snowman
    EXPECT_FALSE(utf8ToWindows1252("\xc0\x80"));     // overlong
    EXPECT_FALSE(utf8ToWindows1252("\xed\xa0\x80")); // a surrogate
    EXPECT_FALSE(utf8ToWindows1252("\xc3"));         // cut short
}

TEST(Text, ComparesNamesByTheirLetters)
{
    struct Case {
        const char* a;
        const char* b;
        Letters letters;
        bool same;
    };
    const std::vector<Case> cases = {
        {"Server Name", "sERVER nAME", Letters::Ascii, true},
        {"\xC3\xA4", "\xC3\x84", Letters::Ascii, false},                               // only A-Z
        {"Z\xC3\xBCrich", "z\xC3\x9CRICH", Letters::Utf8, true},                       // ü Ü
        {"\xD0\x9C\xD0\xBE\xD1\x81", "\xD0\xBC\xD0\x9E\xD0\xA1", Letters::Utf8, true}, // Мос мОС
        {"\xFF", "\xFF", Letters::Utf8, true},                                         // not UTF-8: itself
        {"\xFF", "\xC3\xBF", Letters::Utf8, false},
        {"\xC3\xA4", "\xC3", Letters::Utf8, false},
        {"\xE4", "\xC4", Letters::Windows1252, true}, // ä Ä
        {"\x9A", "\x8A", Letters::Windows1252, true}, // š Š
        {"\xFF", "\x9F", Letters::Windows1252, true}, // ÿ Ÿ
        {"\xE4", "\xC4", Letters::Latin1, true},
        {"ab", "abc", Letters::Utf8, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameName(c.a, c.b, c.letters), c.same) << c.a << " " << c.b;
        if (c.same) {
            EXPECT_EQ(nameHash(c.a, c.letters), nameHash(c.b, c.letters)) << c.a << " " << c.b;
        }
    }
}

// Names of every length up to past three words, of ASCII and other letters in any mix, hash
// alike in any letter case: the word-at-a-time ASCII pass and the general one agree.
TEST(Text, NamesThatCompareEqualHashAlike)
{
    const std::vector<std::pair<std::string, std::string>> letters = {
        {"a", "A"}, {"z", "Z"}, {"@", "@"}, {"[", "["}, {" ", " "}, {"\xC3\xA4", "\xC3\x84"}, {"\xFF", "\xFF"}};
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::string name, other;
        const int length = round % 28;
        const bool asciiOnly = round % 2;
        for (int n = 0; n < length; ++n) {
            const auto& [small, capital] =
                letters[std::uniform_int_distribution<std::size_t>(0, asciiOnly ? 4 : letters.size() - 1)(random)];
            const bool flip = random() % 2;
            name += flip ? capital : small;
            other += flip ? small : capital;
        }
        for (const Letters kind : {Letters::Ascii, Letters::Utf8, Letters::Windows1252, Letters::Latin1}) {
            if (!sameName(name, other, kind))
                continue;
            ASSERT_EQ(nameHash(name, kind), nameHash(other, kind)) << name;
            ASSERT_EQ(nameHash(name, kind), nameHashBeyondAscii(name, kind)) << name;
        }
    }
}

} // namespace
