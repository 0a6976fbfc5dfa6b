/*
 * Feeds literal and random ini texts, held in strings, to the functions of namespace ini and
 * compares the results; no file is read or written. findValue and keyNames look entries up, and an
 * absent entry gives no value rather than an empty one. withValue and withoutKey return the whole
 * edited text, or nothing when there is nothing to change, so the tests fall back on the old text
 * with value_or. The last test chains all four on one text: write, read, list, delete, read again.
 */
#include "core/exception.h"
#include "slots/ini_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace quorvane;
using namespace std::string_literals;

namespace {

// The rows that match \xC3\x84 with \xC3\xA4, or Cyrillic capitals with small letters, depend on
// this choice: those letters are two bytes each and cannot be folded byte by byte.
constexpr auto utf8 = Letters::Utf8;

struct ReadCase {
    const char* what;
    std::string text;
    std::string key;
    // std::nullopt expects the key not to be found, which differs from "", a key stored with an
    // empty value.
    std::optional<std::string> value;
};

TEST(IniText, ReadsHandEditedFiles)
{
    // Texts with a NUL inside need the s suffix; a plain literal would be cut at the NUL when
    // converted to std::string. The CR rows belong together: a lone CR parts lines in a text
    // without any LF, but with an LF further on it stays in the value, so "k=v\rj=w\n" reads as
    // "v\rj=w".
    const std::vector<ReadCase> cases = {
        {"LF", "[S]\nk=v\n", "k", "v"},
        {"CR LF", "[S]\r\nk=v\r\nz=1\r\n", "k", "v"},
        {"no final line end", "[S]\nk=v", "k", "v"},
        {"blanks around names and values", " \t[ S ] \n  k \t=  v w \t\n", "k", "v w"},
        {"blanks around the asked key", "[S]\nk=v\n", " k ", "v"},
        {"key in other case", "[s]\nSERVERip5=v\n", "ServerIP5", "v"},
        {"Latin-1 letters in other case", "[S]\n\xC3\x84rger=v\n", "\xC3\xA4RGER", "v"},
        {"empty value is a value", "[S]\nk=\n", "k", ""},
        {"blank value is empty", "[S]\nk=   \n", "k", ""},
        {"value holding =", "[S]\nk=a=b\n", "k", "a=b"},
        {"comment lines are no entries", "[S]\n;k=c\n  ; k=d\nk=v\n", "k", "v"},
        {"first of duplicate keys wins", "[S]\nk=1\nK=2\n", "k", "1"},
        {"duplicate sections count as one", "[S]\na=1\n[T]\nk=2\n[s]\nk=3\n", "k", "3"},
        {"text after the closing bracket", "[S] ; note\nk=v\n", "k", "v"},
        {"quotes removed", "[S]\nk=\"  padded \"\n", "k", "  padded "},
        {"empty quotes", "[S]\nk=\"\"\n", "k", ""},
        {"lone quote kept", "[S]\nk=\"\n", "k", "\""},
        {"unmatched quote kept", "[S]\nk=\"a\n", "k", "\"a"},
        {"single quotes removed", "[S]\nk='a b'\n", "k", "a b"},
        {"mixed quotes kept", "[S]\nk='a\"\n", "k", "'a\""},
        {"byte order mark", "\xEF\xBB\xBF[S]\nk=v\n", "k", "v"},
        {"bytes that are not UTF-8", "[S]\nk=\xFF\xFE\x80\xC3\n", "k", "\xFF\xFE\x80\xC3"},
        {"a value ends at a NUL", "[S]\nk=a\0b\n"s, "k", "a"},
        {"a key ends at a NUL", "[S]\nk\0x=v\n"s, "k", "v"},
        {"CR CR LF line ends", "[S]\r\r\nk=v\r\r\n", "k", "v"},
        {"CR-only line ends", "[T]\rk=t\r[S]\rk=v\r", "k", "v"},
        {"a last line ending in a lone CR", "[S]\nk=v\r", "k", "v"},
        {"a lone CR before the last LF stays inside the line", "[S]\nk=v\rj=w\n", "k", "v\rj=w"},
        {"Ctrl-Z is a blank", "[S]\nk=v\x1A\n", "k", "v"},
        {"Cyrillic in other case", "[S]\n\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90=v\n",
         "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "v"},
        {"missing key", "[S]\na=1\n", "k", std::nullopt},
        {"key of another section", "[T]\nk=1\n[S]\n", "k", std::nullopt},
        {"entry before any header", "k=1\n[S]\n", "k", std::nullopt},
        {"header without closing bracket", "[S\nk=1\n", "k", std::nullopt},
        {"line without =", "[S]\nk\n", "k", std::nullopt},
        {"empty key", "[S]\n=v\n", "", std::nullopt},
        {"missing file text", "", "k", std::nullopt},
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(ini::findValue(c.text, "S", c.key, utf8), c.value) << c.what;
}

TEST(IniText, ListsKeysInFileOrderOnceEach)
{
    // Only b, A and d are left: c is commented out, "=3" has no name, B repeats b, x has no '=', t
    // belongs to [T], and the last a repeats A. The order is that of the file, and the first
    // spelling of a name is the one listed.
    const std::string text = "[S]\nb=1\n;c=2\n=3\n  A =4\nB=5\nx\n[T]\nt=1\n[s]\nd=6\na=7\n";
    EXPECT_EQ(ini::keyNames(text, "s", utf8), (std::vector<std::string>{"b", "A", "d"}));
    EXPECT_TRUE(ini::keyNames(text, "U", utf8).empty());
    EXPECT_TRUE(ini::keyNames("", "S", utf8).empty());

    // Names that fold alike are one name, also when their bytes line up differently.
    EXPECT_EQ(ini::keyNames("[S]\n\xC3\x84"
                            "abcdefghijklmnop=1\n\xC3\xA4"
                            "ABCDEFGHIJKLMNOP=2\n",
                            "S", utf8),
              (std::vector<std::string>{"\xC3\x84"
                                        "abcdefghijklmnop"}));
#ifndef _WIN32
    // The Kelvin sign folds to an ASCII "k" in three bytes fewer.
    EXPECT_EQ(ini::keyNames("[S]\n\xE2\x84\xAA"
                            "abcdefghijk=1\nKABCDEFGHIJK=2\n",
                            "S", utf8),
              (std::vector<std::string>{"\xE2\x84\xAA"
                                        "abcdefghijk"}));
#endif
}

// Shared by the write and the delete tables; the delete rows leave value empty, as withoutKey
// takes none.
struct EditCase {
    const char* what;
    std::string before;
    std::string section, key, value;
    std::string after;
};

TEST(IniText, WritesInPlaceOrAfterTheLastEntryKeepingEveryOtherByte)
{
    // A new key follows the last entry of the section, not its last header: in
    // "[S]\na=1\n[T]\nt=1\n[s]\n" it lands after a=1. Quotes are added where reading would
    // otherwise strip something: blanks at the ends, or a matching outer pair, so "q" with its
    // quotes is stored inside a second pair.
    const std::vector<EditCase> cases = {
        {"new file", "", "S", "k", "v", "[S]\nk=v\n"},
        {"replaced in place, spelling and blanks kept", "[S]\r\nKEY = old \r\nz=1\r\n", "S", "key", "new",
         "[S]\r\nKEY = new \r\nz=1\r\n"},
        {"empty value replaced", "[S]\nk=\nz=1\n", "S", "k", "v", "[S]\nk=v\nz=1\n"},
        {"first of duplicates replaced", "[S]\nk=1\nk=2\n", "S", "k", "3", "[S]\nk=3\nk=2\n"},
        {"new key after the last entry, before blank and comment lines",
         "; mine\n[S]\na=1\n; b=2\nc=3\n\n; slots\n[T]\nb=2\n", "S", "k", "v",
         "; mine\n[S]\na=1\n; b=2\nc=3\nk=v\n\n; slots\n[T]\nb=2\n"},
        {"new key in a section without entries", "[S]\n\n[T]\nb=2\n", "s", "k", "v", "[S]\nk=v\n\n[T]\nb=2\n"},
        {"new key after the last entry of duplicate sections", "[S]\na=1\n[T]\n[s]\nb=2\n\n", "S", "k", "v",
         "[S]\na=1\n[T]\n[s]\nb=2\nk=v\n\n"},
        {"duplicate section without entries", "[S]\na=1\n[T]\nt=1\n[s]\n", "S", "k", "v",
         "[S]\na=1\nk=v\n[T]\nt=1\n[s]\n"},
        {"new key after an open last line", "[S]\na=1", "S", "k", "v", "[S]\na=1\nk=v\n"},
        {"new section at the end", "; mine\n[T]\nb=2\n\n", "S", "k", "v", "; mine\n[T]\nb=2\n\n[S]\nk=v\n"},
        {"new section in a CR LF file", "[T]\r\nb=2\r\n", "S", "k", "v", "[T]\r\nb=2\r\n[S]\r\nk=v\r\n"},
        {"new section after an open last line", "[T]\nb=2", "S", "k", "v", "[T]\nb=2\n[S]\nk=v\n"},
        {"names trimmed", "", " S ", " Nuri ", "v", "[S]\nNuri=v\n"},
        {"blanks at the ends of a value quoted", "", "S", "k", " a\t", "[S]\nk=\" a\t\"\n"},
        {"value in quotes quoted", "", "S", "k", "\"q\"", "[S]\nk=\"\"q\"\"\n"},
        {"value in single quotes quoted", "", "S", "k", "'q'", "[S]\nk=\"'q'\"\n"},
        {"lone quote as it stands", "", "S", "k", "\"", "[S]\nk=\"\n"},
        {"value with = and ; as it stands", "", "S", "k", ";a=b", "[S]\nk=;a=b\n"},
        {"bytes that are not UTF-8 kept", "[S]\nx=\xFF\n", "S", "k", "\xFE", "[S]\nx=\xFF\nk=\xFE\n"},
    };
    // The "\n" passed here is only a default: the CR LF rows expect new lines to end as the text's
    // own lines do.
    for (const EditCase& c : cases)
        EXPECT_EQ(ini::withValue(c.before, c.section, c.key, c.value, "\n", utf8).value_or(c.before), c.after)
            << c.what;
    // An empty text has no line end to copy, so the argument decides.
    EXPECT_EQ(ini::withValue("", "S", "k", "v", "\r\n", utf8), "[S]\r\nk=v\r\n");
}

TEST(IniText, WriteOfTheStoredValueChangesNothing)
{
    // The comparison is with the value as read, after trimming and unquoting, so " K = v " already
    // holds v.
    EXPECT_FALSE(ini::withValue("[S]\nk=v\n", "S", "k", "v", "\n", utf8));
    EXPECT_FALSE(ini::withValue("[s]\n K = v \n", "S", "k", "v", "\n", utf8));
    EXPECT_FALSE(ini::withValue("[S]\nk=\" a \"\n", "S", "k", " a ", "\n", utf8));
    EXPECT_FALSE(ini::withValue("[S]\nk=\n", "S", "k", "", "\n", utf8));
    // Case is folded in names but not in values, so V to v is a real change.
    EXPECT_TRUE(ini::withValue("[S]\nk=V\n", "S", "k", "v", "\n", utf8));
    // The trailing blank counts too: the stored v reads back without it.
    EXPECT_TRUE(ini::withValue("[S]\nk=v\n", "S", "k", "v ", "\n", utf8));
}

TEST(IniText, DeletesEveryEntryOfTheKeyInItsSection)
{
    // In the first row k=1, K=3 and the open last line " k =5" go, while k=4 stays because it is
    // in [T]. The blank keys match nothing, as "=1" is no entry, and unlike in withValue they do
    // not throw.
    const std::vector<EditCase> cases = {
        {"all duplicates, in duplicate sections", "[S]\r\nk=1\r\na=2\r\nK=3\r\n[T]\r\nk=4\r\n[s]\r\n k =5", "S", "k",
         "", "[S]\r\na=2\r\n[T]\r\nk=4\r\n[s]\r\n"},
        {"missing key", "[S]\na=1\n", "S", "k", "", "[S]\na=1\n"},
        {"commented key stays", "[S]\n;k=1\n", "S", "k", "", "[S]\n;k=1\n"},
        {"empty key", "[S]\n=1\n", "S", "", "", "[S]\n=1\n"},
        {"blank key", "[S]\n=1\n", "S", "  ", "", "[S]\n=1\n"},
    };
    for (const EditCase& c : cases)
        EXPECT_EQ(ini::withoutKey(c.before, c.section, c.key, utf8).value_or(c.before), c.after) << c.what;
    // value_or in the loop cannot tell "no result" from an unchanged text; this checks that a
    // missing key gives no result.
    EXPECT_FALSE(ini::withoutKey("[S]\na=1\n", "S", "k", utf8));
}

TEST(IniText, RefusesWhatAnEntryLineCannotHold)
{
    // Each row is section, key, value. Stored as they stand, these would read back as something
    // else: key x=y with value v would become key x with value "y=v", a leading '[' or ';' would
    // make a header or a comment, and a line break or NUL would cut the entry short.
    const std::vector<std::vector<std::string>> refused = {
        {"S", "x=y", "v"},   {"S", " [x", "v"},  {"S", ";x", "v"},    {"S", "", "v"},     {"S", " \t ", "v"},
        {"S", "a\nb", "v"},  {"S", "a\rb", "v"}, {"S", "a\0b"s, "v"}, {"S", "k", "a\nb"}, {"S", "k", "a\r"},
        {"S", "k", "a\0b"s}, {"S\n", "k", "v"},  {" ", "k", "v"},
    };
    for (const auto& c : refused)
        EXPECT_THROW(ini::withValue("", c[0], c[1], c[2], "\n", utf8), Exception) << c[0] << '|' << c[1] << '|' << c[2];

    // The message quotes the name as given, leading blank included, although the check looks at
    // the trimmed name.
    try {
        ini::checkStorable("S", " x=y", "v");
        FAIL() << "no exception";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "The server name ' x=y' cannot be stored in the database: names must not "
                                   "contain '=' or begin with '[' or ';'");
    }
    // '[' and ';' are refused only at the start of a key, and a value may hold them, '=' and a
    // quote anywhere.
    EXPECT_NO_THROW(ini::checkStorable("S", "a[b;c", "=;[\"x"));
}

// Random texts built from the pieces that matter to the parser: whatever the file holds, a value
// written reads back exactly, its key is listed, and deleting it leaves no trace of it.
TEST(IniText, RoundTripsOnArbitraryTexts)
{
    const std::vector<std::string> textPieces = {"[S]", "[s]", "[T]",      "[",    "]",   "k",           "K",
                                                 "=",   " ",   "\t",       "\r",   "\n",  "\r\n",        ";",
                                                 "\"",  "x",   "\xC3\x84", "\xFF", "\0"s, "\xEF\xBB\xBF"};
    // No CR, LF or NUL here: withValue throws on those, which would end the test.
    const std::vector<std::string> valuePieces = {" ", "\t", "\"", "=", ";", "[", "x", "\xFF", "\xC3"};
    // The fixed seed repeats the same texts on each run with the same standard library, so a
    // failing round can be reproduced.
    std::mt19937 random(20240601);
    // Draws 0 to most pieces, both ends included, so empty texts and empty values occur as well.
    const auto build = [&](const std::vector<std::string>& pieces, int most) {
        std::string out;
        for (int n = std::uniform_int_distribution<int>(0, most)(random); n > 0; --n)
            out += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
        return out;
    };
    for (int round = 0; round < 5000; ++round) {
        const std::string text = build(textPieces, 30);
        const std::string value = build(valuePieces, 4);
        const std::string written = ini::withValue(text, "S", "k", value, "\n", utf8).value_or(text);
        ASSERT_EQ(ini::findValue(written, "S", "k", utf8), value) << text;
        const std::vector<std::string> names = ini::keyNames(written, "S", utf8);
        // An entry already in the text keeps its spelling when its value is replaced, so the name
        // listed may be K.
        ASSERT_TRUE(std::find(names.begin(), names.end(), "k") != names.end()
                    || std::find(names.begin(), names.end(), "K") != names.end())
            << text;
        // withValue replaces only the first of duplicate entries; if a later one survived the
        // deletion, findValue would now return it.
        const std::string deleted = ini::withoutKey(written, "S", "k", utf8).value_or(written);
        ASSERT_FALSE(ini::findValue(deleted, "S", "k", utf8)) << text;
    }
}

} // namespace
