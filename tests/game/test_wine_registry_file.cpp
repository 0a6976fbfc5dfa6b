/*
 * Checks a model of the text files in which Wine keeps its registry: reading them by Wine's rules,
 * looking values up, and editing them without disturbing the rest of the text. Typically a test
 * parses a literal text, then compares lookups or the whole text with a hand-built expectation.
 * Values travel as a type number with raw bytes, UTF-16 for strings; toRegistryValue and
 * toWineValueData convert to and from UTF-8. Edits are judged by the text they leave, which
 * several tests parse again.
 */
#include "support/registry_file_model.h"

#include "core/text/utf16.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// Lines as Wine 8 wrote them into a fresh prefix, with a few hand-made neighbours.
const std::string kSystem = R"(WINE REGISTRY Version 2
;; All keys relative to REGISTRY\\Machine

#arch=win64

[Software\\Microsoft\\Windows\\CurrentVersion] 1797389116
#time=1dd8d077b80ab94
"CommonFilesDir"="C:\\Program Files\\Common Files"
"FirstInstallDateTime"=hex:21,81,7c,23
"ProgramFilesPath"=str(2):"%ProgramFiles%"

[Software\\Wow6432Node\\QvTest] 1797389161
#time=1dd8d079655e984
"z"="Z\xfcrich \xfc\x20ac"

[System\\Video] 1797389116
#time=1dd8d07c67641cc
"HardwareInformation.AdapterString"=hex:57,00,69,00,6e,00,65,00,20,00,41,00,64,\
  00,61,00,70,00,74,00,65,00,72,00,00,00
"HardwareInformation.BiosString"=hex:57,00,69,00,6e,00,65,00,20,00,41,00,64,00,\
  61,00,70,00,74,00,65,00,72,00,00,00
"HardwareId"=hex(7):72,00,6f,00,6f,00,74,00,00,00,00,00
"Mode"=dword:0000abcd
"Service"="winebus"
)";

// 26 bytes: twelve characters of two bytes each, then the two-byte terminator, which is part of
// the stored data. The fixture wraps them after 13 bytes in one value and after 14 in the other.
const std::string kWineAdapter = utf8ToUtf16le("Wine Adapter") + std::string(2, '\0');

// Throws rather than asserts, because GoogleTest's fatal assertions work only in functions that
// return void. The exception fails the calling test, so tests use the result unchecked. Each call
// gives a separate file that the test may edit.
WineRegistryFile parsed(const std::string& text)
{
    std::optional<WineRegistryFile> file = WineRegistryFile::parse(text);
    if (!file)
        throw std::runtime_error("fixture does not parse");
    return *file;
}

// A key time as Wine wrote it: FILETIME and Unix seconds.
constexpr std::int64_t kTime = 0x1dd8d077aa20cae;
// The same moment as kTime: the FILETIME divided by 10,000,000, less the 11,644,473,600 seconds
// from 1601 to 1970, gives 1797389115 with the fraction dropped. Tests that edit with kTime expect
// these numbers, so the two constants must change together.
constexpr const char* kTimeLines = "[Software\\\\Battle.Net\\\\Configuration] 1797389115\n#time=1dd8d077aa20cae\n";

} // namespace

TEST(WineRegistryFile, ReadsEveryFormThatWineWrites)
{
    const WineRegistryFile file = parsed(kSystem);
    EXPECT_EQ(file.arch(), "win64");
    struct Case {
        const char* key;
        const char* name;
        // Data with zero bytes need an explicit length, as a string built from a bare literal ends
        // at the first NUL. The dword 0000abcd is stored lowest byte first: cd ab 00 00.
        RegistryValue expected;
    } cases[] = {
        {"Software\\Microsoft\\Windows\\CurrentVersion",
         "CommonFilesDir",
         {RegType::Sz, "C:\\Program Files\\Common Files"}},
        {"SOFTWARE\\microsoft\\Windows\\CurrentVersion", "firstinstalldatetime", {RegType::Binary, "\x21\x81\x7c\x23"}},
        {"Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesPath", {RegType::ExpandSz, "%ProgramFiles%"}},
        {"Software\\Wow6432Node\\QvTest", "z", {RegType::Sz, "Zürich ü€"}},
        {"System\\Video", "HardwareInformation.AdapterString", {RegType::Binary, kWineAdapter}},
        {"System\\Video", "HardwareInformation.BiosString", {RegType::Binary, kWineAdapter}},
        {"System\\Video", "HardwareId", {7, utf8ToUtf16le("root") + std::string(4, '\0')}},
        {"System\\Video", "Mode", {RegType::Dword, std::string("\xcd\xab\0\0", 4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = file.value(c.key, c.name);
        ASSERT_TRUE(data);
        EXPECT_EQ(toRegistryValue(*data), c.expected);
    }
    EXPECT_FALSE(file.value("System\\Video", "Missing"));
    EXPECT_FALSE(file.value("System\\Nothing", "Mode"));
    EXPECT_TRUE(file.hasKey("Software\\Microsoft")); // only implied by its subkeys
    // The beginning of a name is not enough: a key is implied by whole path parts, not by matching
    // text.
    EXPECT_FALSE(file.hasKey("Software\\Micro"));
}

TEST(WineRegistryFile, ReadsWhatOtherWritersLeave)
{
    // Raw UTF-8, unknown escapes, octal, hex(1) data, CR LF line ends, spaces around "=",
    // and a value whose data does not parse (Wine keeps it as an empty value of no type).
    const std::string text = "WINE REGISTRY Version 2\r\n\r\n[Software\\\\X]\r\n"
                             "\"raw\"=\"Z\xc3\xbcrich\"\r\n"
                             "\"odd\" = \"a\\qb\\x\\101\\x41g\\0017\"\r\n"
                             "\"w\"=hex(1):5a,00,fc,00,00,00,41,00\r\n"
                             "\"wrap\"=hex:01,\\\r\n  02\r\n"
                             "\"bad\"=hex:zz\r\n";
    const WineRegistryFile file = parsed(text);
    EXPECT_EQ(file.arch(), "");
    EXPECT_EQ(toRegistryValue(*file.value("Software\\X", "raw")), (RegistryValue{RegType::Sz, "Zürich"}));
    // \q has no meaning and gives q, \x with no hex digit after it gives x, \101 is octal for A,
    // \x41 stops at the g and gives another A, and \001 takes three octal digits, leaving the 7 as
    // text.
    EXPECT_EQ(toRegistryValue(*file.value("Software\\X", "odd")), (RegistryValue{RegType::Sz, "aqbxAAg\0017"}));
    // Type 1 makes this a string, yet the raw bytes stay whole: the 41,00 behind the terminator is
    // cut off only when toRegistryValue converts it.
    EXPECT_EQ(file.value("Software\\X", "w")->bytes, std::string("Z\0\xfc\0\0\0A\0", 8));
    EXPECT_EQ(file.value("Software\\X", "wrap")->bytes, "\x01\x02");
    // The value exists and equals a default-constructed one, so a caller can tell data that did
    // not parse from a missing name.
    EXPECT_EQ(*file.value("Software\\X", "bad"), WineValueData{});
    EXPECT_EQ(file.text(), text);
}

// Wine reads every number of value data with strtoul (base 16, 64-bit): blanks, a sign and "0x"
// may lead, digits run on, a byte is kept in 32 bits before it must fit in 8, a type or a dword
// in 32 bits; what follows a dword is not read.
TEST(WineRegistryFile, ReadsNumbersAsWineDoes)
{
    // No type and no bytes. Cases that expect it still need the value to be present, because an
    // empty optional never equals a WineValueData.
    const WineValueData malformed;
    struct Case {
        const char* data;
        // 0x100000001 is cut to its low 32 bits, 1, and fits a byte, whereas 0x100 is still 256
        // after the cut and does not. A number beyond 64 bits becomes the largest one, which the
        // cut turns into 0xFFFFFFFF, again too big. In "1 2 ,3" a blank separates numbers as a
        // comma does, and "0x" without digits reads as 0 with a stray x behind it.
        WineValueData expected;
    } cases[] = {
        {"hex:0x01,\\\n  0X2,fF", {RegType::Binary, "\x01\x02\xff"}},
        {"hex:100000001", {RegType::Binary, "\x01"}},
        {"hex:00000000000000000000001", {RegType::Binary, "\x01"}},
        {"hex:10000000000000001", malformed}, // beyond 64 bits: the largest number
        {"hex:100", malformed},
        {"hex:1 2 ,3", {RegType::Binary, "\x01\x02\x03"}},
        {"hex:0x,01", malformed},
        {"hex(0x3):01", {3, "\x01"}},
        {"hex( 3):01", {3, "\x01"}},
        {"hex(+3):01", {3, "\x01"}},
        {"hex(-1):01", {0xFFFFFFFF, "\x01"}},
        {"hex(100000004):01", {4, "\x01"}},
        {"hex():01", {RegType::None, "\x01"}},
        {"hex(0x):01", malformed},
        {"hex(x):01", malformed},
        {"dword:0x10", {RegType::Dword, std::string("\x10\0\0\0", 4)}},
        {"dword: +ff", {RegType::Dword, std::string("\xff\0\0\0", 4)}},
        {"dword:100000001", {RegType::Dword, std::string("\x01\0\0\0", 4)}},
        {"dword:-1", {RegType::Dword, "\xff\xff\xff\xff"}},
        {"dword:12zz", {RegType::Dword, std::string("\x12\0\0\0", 4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const WineRegistryFile file = parsed(std::string("WINE REGISTRY Version 2\n[K] 1\n\"v\"=") + c.data + "\n");
        EXPECT_EQ(file.value("K", "v"), c.expected);
    }
}

// A key's last value whose hex data go on after a backslash, in a form that only Wine's way of
// reading numbers takes: the new value goes after the line the data continue on, where Wine
// reads it as a value of its own.
TEST(WineRegistryFile, AddsAValueAfterTheLastLineOfHexDataAsWineReadsThem)
{
    for (const std::string data : {"hex:0x01", "hex:0X1", "hex:100000001", "hex(0x3):01", "hex( 3):01", "hex(+3):01"}) {
        SCOPED_TRACE(data);
        for (const std::string continued : {"", "  02", "[Software\\\\Fake] 2"}) {
            const std::string start = std::string("WINE REGISTRY Version 2\n\n") + kTimeLines + "\"A\"=" + data
                                      + ",\\\n" + continued + "\n\n[Software\\\\Other] 3\n";
            WineRegistryFile file = parsed(start);
            ASSERT_TRUE(file.setValue("Software\\Battle.Net\\Configuration", "Battle.net gateways",
                                      {RegType::Binary, "gw"}, kTime));
            // 67,77 are the letters gw. Placed straight after the backslash, the new line would
            // itself be taken as hex data, so it has to follow the continued line, even an empty
            // one.
            const std::string lines = "\"A\"=" + data + ",\\\n" + continued + "\n\"Battle.net gateways\"=hex:67,77\n";
            EXPECT_NE(file.text().find(lines), std::string::npos) << file.text();
            // The bracketed line was consumed as data and must stay so: with the new value put in
            // front of it, it would turn into a real header.
            EXPECT_FALSE(file.hasKey("Software\\Fake"));
        }
    }
}

TEST(WineRegistryFile, FindsKeyHeadersAsWineReadsTheLines)
{
    // A "[" line onto which hex data continue is data, however it looks; blanks, a lone CR or a
    // value that ends in a path may stand before a real header. Names compare as Wine folds them.
    const std::string text =
        "WINE REGISTRY Version 2\n\n"
        "[A] 1\n\"p\"=\"C:\\\\x [y]\"\n\"h\"=hex:01,02,\\\n[Fake1] 2\n"
        "\"w\"=hex:0001,\\\n  02,\\\n[Fake2]\n\n \t[B\\\\C] 3\n\"s\"=hex(7):41,00,\\\n  [Fake3]\n\r[b] 4\n"
        "\"bad\"=hex:zz,\\\n[D]\n\"path\"=\"C:\\\\\"\n[S\\x6f\\\\\xc3\xa4]\n";
    const WineRegistryFile file = parsed(text);
    // D counts because reading the bad value stops at zz, before its backslash, so the next line
    // is not swallowed. The last header writes its o as \x6f, and its lower-case ä matches the Ä
    // asked for here. B has a header of its own, [b], besides being implied by B\C.
    for (const char* key : {"A", "B", "B\\C", "b\\c", "D", "So\\\xc3\x84"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(file.hasKey(key));
    }
    for (const char* key : {"Fake1", "Fake2", "Fake3", "C", "S"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(file.hasKey(key));
    }
    // The data that swallowed a line do not parse: the values are there, empty.
    EXPECT_EQ(file.value("A", "h"), WineValueData{});
    // Bytes that parsed before the bad line are dropped as well: w had already read 01 and 02.
    EXPECT_EQ(file.value("A", "w"), WineValueData{});
    EXPECT_EQ(file.value("B\\C", "s"), WineValueData{});
}

TEST(WineRegistryFile, RefusesWhatWineWouldNotLoad)
{
    for (const char* text :
         {"", "garbage\n", "WINE REGISTRY Version 1\n[A]\n", "REGEDIT4\n", "WINE REGISTRY Version 2\n#arch=arm\n",
          "WINE REGISTRY Version 2\n#arch=win32\n#arch=win64\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(WineRegistryFile::parse(text));
    }
    // The length is spelled out to keep the NUL in the string; from the bare literal, only the
    // first line would reach parse.
    EXPECT_FALSE(WineRegistryFile::parse(std::string("WINE REGISTRY Version 2\n\0\n", 27)));
}

TEST(WineRegistryFile, WritesValuesAsWineDoes)
{
    struct Case {
        std::u16string name;
        WineValueData data;
        // Expected lines, without line ends. Here hex lines stay within 80 characters, backslash
        // included: the AdapterString name with its quotes and =hex: takes 40, 13 bytes at three
        // characters each make 79, and the backslash is the 80th. BiosString is three letters
        // shorter and so fits 14 bytes.
        std::vector<std::string> lines;
    } cases[] = {
        {u"CommonFilesDir",
         toWineValueData({RegType::Sz, "C:\\Program Files\\Common Files"}),
         {R"("CommonFilesDir"="C:\\Program Files\\Common Files")"}},
        {u"z", toWineValueData({RegType::Sz, "Zürich ü€"}), {R"("z"="Z\xfcrich \xfc\x20ac")"}},
        // four digits when a hex digit follows, three octal digits when an octal digit follows
        {u"q\"\\",
         toWineValueData({RegType::Sz, "\xc3\xbc"
                                       "1\t\x01"
                                       "5\x01x\x1b\"[]"}),
         {R"("q\"\\"="\x00fc1\t\0015\1x\e\"[]")"}},
        {u"", toWineValueData({RegType::Sz, ""}), {R"(@="")"}},
        {u"ProgramFilesPath",
         toWineValueData({RegType::ExpandSz, "%ProgramFiles%"}),
         {R"("ProgramFilesPath"=str(2):"%ProgramFiles%")"}},
        {u"Mode", {RegType::Dword, std::string("\xcd\xab\0\0", 4)}, {"\"Mode\"=dword:0000abcd"}},
        {u"empty", {RegType::Binary, ""}, {"\"empty\"=hex:"}},
        {u"HardwareInformation.AdapterString",
         {RegType::Binary, kWineAdapter},
         {R"("HardwareInformation.AdapterString"=hex:57,00,69,00,6e,00,65,00,20,00,41,00,64,\)",
          "  00,61,00,70,00,74,00,65,00,72,00,00,00"}},
        {u"HardwareInformation.BiosString",
         {RegType::Binary, kWineAdapter},
         {R"("HardwareInformation.BiosString"=hex:57,00,69,00,6e,00,65,00,20,00,41,00,64,00,\)",
          "  61,00,70,00,74,00,65,00,72,00,00,00"}},
        {u"long",
         {RegType::Binary, std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16)
                               + std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16)
                               + std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16)},
         {R"("long"=hex:00,11,22,33,44,55,66,77,88,99,aa,bb,cc,dd,ee,ff,00,11,22,33,44,55,\)",
          R"(  66,77,88,99,aa,bb,cc,dd,ee,ff,00,11,22,33,44,55,66,77,88,99,aa,bb,cc,dd,ee,\)", "  ff"}},
        // an unterminated string and a DWORD of the wrong size fall back to hex
        {u"s", {RegType::Sz, "A"}, {"\"s\"=hex(1):41"}},
        {u"d", {RegType::Dword, "\x01"}, {"\"d\"=hex(4):01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        EXPECT_EQ(wineValueLines(c.name, c.data), c.lines);
        // and each reads back as it was
        std::string text = "WINE REGISTRY Version 2\n[K]\n";
        for (const std::string& line : c.lines)
            text += line + "\n";
        // The writer takes the name in UTF-16 but value() takes UTF-8. The name's memory is read
        // as bytes, two per code unit, which is UTF-16LE on a little-endian machine.
        const std::string name =
            utf16leToUtf8(std::string(reinterpret_cast<const char*>(c.name.data()), c.name.size() * 2));
        EXPECT_EQ(parsed(text).value("K", name), c.data);
    }
}

TEST(WineRegistryFile, ReplacesAValueInPlaceAndKeepsEveryOtherByte)
{
    WineRegistryFile file = parsed(kSystem);
    // True means that the text changed. The two zero bytes are the terminator of an empty string,
    // so the value is written as "".
    EXPECT_TRUE(file.setValue("system\\video", "HARDWAREINFORMATION.ADAPTERSTRING", {RegType::Sz, std::string(2, '\0')},
                              kTime));
    std::string expected = kSystem;
    // The old value spans two lines, so everything up to the next value is swapped. The name keeps
    // the file's spelling, not the capitals passed to setValue.
    expected.replace(expected.find("\"HardwareInformation.AdapterString\""),
                     expected.find("\"HardwareInformation.BiosString\"")
                         - expected.find("\"HardwareInformation.AdapterString\""),
                     "\"HardwareInformation.AdapterString\"=\"\"\n");
    expected.replace(expected.find("[System\\\\Video] 1797389116\n#time=1dd8d07c67641cc"),
                     std::string("[System\\\\Video] 1797389116\n#time=1dd8d07c67641cc").size(),
                     "[System\\\\Video] 1797389115\n#time=1dd8d077aa20cae");
    EXPECT_EQ(file.text(), expected);

    // The same data again changes nothing, not even the key's time.
    EXPECT_FALSE(file.setValue("System\\Video", "hardwareinformation.adapterstring",
                               {RegType::Sz, std::string(2, '\0')}, kTime + 1));
    EXPECT_EQ(file.text(), expected);
}

TEST(WineRegistryFile, AddsValuesAndKeysInWinesOrder)
{
    WineRegistryFile file = parsed(kSystem);
    EXPECT_TRUE(file.setValue("Software\\Wow6432Node\\QvTest", "a", {RegType::Binary, "\x01"}, kTime));
    EXPECT_TRUE(file.addKey("Software\\Battle.Net\\Configuration", kTime));
    EXPECT_FALSE(file.addKey("software\\battle.net\\configuration", kTime));
    // False although no header names it: a key implied by its subkeys already exists.
    EXPECT_FALSE(file.addKey("Software", kTime));
    // setValue creates the missing key along with the value. An empty name means the key's default
    // value, which is written as @.
    EXPECT_TRUE(file.setValue("Zeta", "", {RegType::Sz, std::string(2, '\0')}, kTime));

    std::string expected = kSystem;
    expected.insert(expected.find("[Software\\\\Microsoft"), std::string(kTimeLines) + "\n");
    expected.replace(expected.find("[Software\\\\Wow6432Node\\\\QvTest] 1797389161\n#time=1dd8d079655e984\n"),
                     std::string("[Software\\\\Wow6432Node\\\\QvTest] 1797389161\n#time=1dd8d079655e984\n").size(),
                     "[Software\\\\Wow6432Node\\\\QvTest] 1797389115\n#time=1dd8d077aa20cae\n\"a\"=hex:01\n");
    expected += "\n[Zeta] 1797389115\n#time=1dd8d077aa20cae\n@=\"\"\n";
    EXPECT_EQ(file.text(), expected);
    EXPECT_TRUE(file.hasKey("Software\\Battle.Net\\Configuration"));
    EXPECT_EQ(file.value("zeta", ""), (WineValueData{RegType::Sz, std::string(2, '\0')}));
}

TEST(WineRegistryFile, EmptyFileHasWinesHeader)
{
    WineRegistryFile file = WineRegistryFile::empty("REGISTRY\\Machine", "win64");
    EXPECT_EQ(file.text(), "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n");
    // The empty path is the root key itself, whose header is [].
    file.setValue("", "x", toWineValueData({RegType::Sz, "y"}), kTime);
    // Without an architecture both the #arch line and the blank line before it are left out.
    EXPECT_EQ(WineRegistryFile::empty("REGISTRY\\User\\S-1-5-21-0-0-0-1000", "").text(),
              "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n");
    EXPECT_EQ(file.text(), "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n"
                           "\n[] 1797389115\n#time=1dd8d077aa20cae\n\"x\"=\"y\"\n");
    EXPECT_EQ(parsed(file.text()).arch(), "win64");
}

TEST(WineRegistryFile, FindsAValueInARegExport)
{
    const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\QvTest]\r\n"
                             "\"bin\"=hex:00,01,\\\r\n  ff\r\n\"es\"=\"\"\r\n\"z\"=\"Zürich \\\"q\\\"\"\r\n\r\n"
                             "[HKEY_CURRENT_USER\\Software\\QvTest\\Sub]\r\n\"sub\"=\"x\"\r\n";
    EXPECT_EQ(valueFromRegExport(text, "BIN"), (WineValueData{RegType::Binary, std::string("\0\x01\xff", 3)}));
    EXPECT_EQ(toRegistryValue(*valueFromRegExport(text, "es")), (RegistryValue{RegType::Sz, ""}));
    EXPECT_EQ(toRegistryValue(*valueFromRegExport(text, "z")), (RegistryValue{RegType::Sz, "Zürich \"q\""}));
    // The export holds a subkey too, and its values must not be taken for the first key's.
    EXPECT_FALSE(valueFromRegExport(text, "sub"));
}

TEST(WineRegistryFile, ConvertsBetweenUtf8AndUtf16)
{
    // Fourteen bytes: a, ü, €, then D83D DE00, a surrogate pair that has to be joined into U+1F600
    // and becomes four UTF-8 bytes. The terminator follows, and the b behind it is dropped.
    EXPECT_EQ(toRegistryValue({RegType::ExpandSz, std::string("a\0\xfc\0\xac\x20\x3d\xd8\x00\xde\0\0b\0", 14)}),
              (RegistryValue{RegType::ExpandSz, "a\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80"}));
    EXPECT_EQ(toRegistryValue({RegType::Sz, std::string("a\0\0\0b\0\0\0", 8)}), (RegistryValue{RegType::Sz, "a"}));
    // Text ends at the first NUL in this direction too: only the a is kept, and with its
    // terminator it makes four bytes.
    EXPECT_EQ(toWineValueData({RegType::Sz, std::string("a\0b", 3)}),
              (WineValueData{RegType::Sz, std::string("a\0\0\0", 4)}));
}

TEST(WineRegistryFile, RefusesEditsThatWouldNotReadBackAndKeepsTheText)
{
    // The last value is cut short in its hex data: a line after it would be read as its data.
    const std::string cutShort = "WINE REGISTRY Version 2\n\n[K] 1\n#time=1\n\"A\"=hex:01,02,\\";
    const std::string plain = "WINE REGISTRY Version 2\n\n[K] 1\n\"A\"=\"keep\"\n";
    const WineValueData data{RegType::Binary, "\x01"};
    struct Case {
        const std::string& text;
        std::string key;
        std::string name; // empty: add the key
    } cases[] = {
        {cutShort, "K", "B"},
        {cutShort, "L", "B"},
        {cutShort, "L", ""},
        {plain, "K", std::string("A\0", 2)},
        {plain, std::string("K\0", 2), "A"},
        {plain, std::string("K\\X\0", 4), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + "/" + c.name);
        WineRegistryFile file = parsed(c.text);
        // An empty name asks for the key alone. Even a new key L is refused in the cut text, since
        // the line added after the backslash would be swallowed just as a value line would.
        const RegistryEdit edit =
            c.name.empty() ? file.editKey(c.key, kTime) : file.editValue(c.key, c.name, data, kTime);
        EXPECT_EQ(edit, RegistryEdit::Refused);
        EXPECT_EQ(file.text(), c.text);
    }
    // The plain text does hold a readable A, so the refusals above come from the NUL in the names,
    // not from the fixture.
    EXPECT_EQ(parsed(plain).value("K", "A"),
              (WineValueData{RegType::Sz, utf8ToUtf16le("keep") + std::string(2, '\0')}));
}

TEST(WineRegistryFile, EditsAFileWhoseLastLineHasNoLineEnd)
{
    // The first text ends in a header with hex( glued to it, which must not pass for unfinished
    // hex data; the second has CR LF line ends but none after its last value.
    for (const std::string text :
         {"WINE REGISTRY Version 2\n\n[K]hex(", "WINE REGISTRY Version 2\n[K] 1\r\n\"x\"=dword:00000001"}) {
        WineRegistryFile file = parsed(text);
        // A line end has to be supplied before the new value, or it would run on from the old last
        // line.
        ASSERT_EQ(file.editValue("K", "B", {RegType::Binary, "\x01"}, kTime), RegistryEdit::Changed);
        ASSERT_EQ(file.editValue("L", "C", {RegType::Binary, "\x02"}, kTime), RegistryEdit::Changed);
        const WineRegistryFile again = parsed(file.text());
        EXPECT_EQ(again.value("K", "B"), (WineValueData{RegType::Binary, "\x01"}));
        EXPECT_EQ(again.value("L", "C"), (WineValueData{RegType::Binary, "\x02"}));
        // From [K] on the edits may change the text, so only what stands before it is compared.
        EXPECT_TRUE(file.text().starts_with(text.substr(0, text.find("[K]"))));
    }
}
