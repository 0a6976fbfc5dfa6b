/*
 * Holds the messages exchanged with the Wine helper to exact bytes, and checks the steps from a
 * Unix locale name to a Windows one, from there to an ANSI code page, and from UTF-8 text to that
 * page's bytes. Requests are compared whole with hand-written bytes. Replies are built by hand and
 * cut at every length, which shows that findReply gives nothing until the last byte is there. The
 * locale tests take the Wine release as a second input, because the expected results change at
 * release 10.
 */
#ifndef _WIN32

#include "game/code_page.h"
#include "game/wine/running/wine_code_page.h"
#include "game/wine/running/helper/helper_codec.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// Takes int so that 0xe9 or 0xff may stand in the braces, where a signed char would be refused as
// narrowing. The result keeps NULs, at which a plain literal would end.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

TEST(WineHelperProtocol, RequestsAreLengthPrefixedUtf16AndRawData)
{
    // Numbers are four bytes, low byte first: request 1, root 1 for LocalMachine, then the path's
    // length in bytes, not characters. Three UTF-16 units make 6, and no NUL is counted or sent.
    EXPECT_EQ(openKeyRequest({RootKey::LocalMachine, "A\\é"}),
              "QWH1" + bytes({1, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0, 'A', 0, '\\', 0, 0xe9, 0}));
    // An empty value name still sends its length of 0, so the field keeps its place.
    EXPECT_EQ(readValueRequest({RootKey::CurrentUser, "K"}, ""),
              "QWH1" + bytes({2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'K', 0, 0, 0, 0, 0}));
    // Strings go as UTF-16 with their NUL, binary data byte for byte, NULs and all.
    EXPECT_EQ(writeValueRequest({RootKey::CurrentUser, "K"}, "n", {RegType::Sz, "€"}),
              "QWH1" + bytes({3, 0, 0,   0, 0, 0, 0, 0, 2, 0, 0, 0, 'K',  0,    2, 0,
                              0, 0, 'n', 0, 1, 0, 0, 0, 4, 0, 0, 0, 0xac, 0x20, 0, 0}));
    // The length 2 is passed because the data opens with a NUL. Binary goes as type 3 with 2
    // bytes; the Sz above is type 1 with 4, two for the euro sign and two for the NUL.
    EXPECT_EQ(writeValueRequest({RootKey::CurrentUser, "K"}, "b", {RegType::Binary, std::string("\0\xff", 2)}),
              "QWH1" + bytes({3, 0, 0, 0,   0, 0, 0, 0, 2, 0, 0, 0, 'K', 0, 2,
                              0, 0, 0, 'b', 0, 3, 0, 0, 0, 2, 0, 0, 0,   0, 0xff}));
    // Both spaces and the quotes arrive unchanged: six units, 12 bytes.
    EXPECT_EQ(runRequest("a  \"b\""),
              "QWH1" + bytes({4, 0, 0, 0, 12, 0, 0, 0, 'a', 0, ' ', 0, ' ', 0, '"', 0, 'b', 0, '"', 0}));
    EXPECT_EQ(codePageRequest(), "QWH1" + bytes({5, 0, 0, 0}));
    EXPECT_EQ(readAndRunRequest({RootKey::LocalMachine, "K"}, "P"),
              "QWH1" + bytes({6, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 'K', 0, 2, 0, 0, 0, 'P', 0}));
}

// A reply is found behind what Wine or a wrapper printed first, only once it is whole, and a
// read's data may hold anything, the marker too.
TEST(WineHelperProtocol, TheReplyIsFoundBehindPrintedTextOnceWhole)
{
    // The marker has a NUL at each end, so its length must be given.
    const std::string marker("\0QWR\x01\xfe\xff\0", 8);
    // The last line resembles the marker but has the digit 1 where the marker has byte 1, so it
    // must not match.
    const std::string noise =
        "Application could not be started, or no application associated with the specified file.\n"
        "QWR1 QWH1\r\n";
    const std::string data = "a" + marker + "b";
    // After the marker come two zero words, type 3 for Binary and the length 10: the marker's 8
    // bytes with a letter on either side.
    const std::string read = marker + bytes({0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 10, 0, 0, 0}) + data;
    for (const std::string& before : {std::string(), noise}) {
        SCOPED_TRACE(before);
        const auto reply = findReply(2, before + read);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->value, (RegistryValue{RegType::Binary, data}));
        // Bytes after the reply (Wine's own output once the helper ended) are not ours.
        EXPECT_EQ(findReply(2, before + read + "trailing")->value.data, data);
        // The reply is 8 + 16 + 10 = 34 bytes, so cuts of 0 to 33 must all give nothing.
        for (std::size_t cut = 0; cut < read.size(); ++cut)
            EXPECT_FALSE(findReply(2, before + read.substr(0, cut))) << cut;
    }
    // A write's reply is two words; the differing values 0 and 5 would show them swapped.
    const auto written = findReply(3, noise + marker + bytes({0, 0, 0, 0, 5, 0, 0, 0}));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->keyStatus, 0u);
    EXPECT_EQ(written->result, 5u);
    // A code page reply is a single word: 0x04e4 is 1252.
    EXPECT_EQ(findReply(5, marker + bytes({0xe4, 0x04, 0, 0}))->result, 1252u);
    EXPECT_FALSE(findReply(5, noise));

    // Run's read and start: the read as above, then WinExec's result after the data.
    const std::string readAndRun = read + bytes({33, 0, 0, 0});
    // At cut 34 the read is whole but the start's result is not there yet, and request 6 must
    // still wait for its last four bytes.
    for (std::size_t cut = 0; cut < readAndRun.size(); ++cut)
        EXPECT_FALSE(findReply(6, noise + readAndRun.substr(0, cut))) << cut;
    const auto started = findReply(6, noise + readAndRun);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->value, (RegistryValue{RegType::Binary, data}));
    EXPECT_EQ(started->startResult, 33u);
}

TEST(WineCodePage, UnixLocaleNamesBecomeWindowsNamesAsInWine)
{
    struct Case {
        const char* unixName;
        const char* wine8;
        const char* wine10;
    };
    // The charset after the dot is dropped and some modifiers become a script:
    // uz_UZ.UTF-8@cyrillic gives uz-Cyrl-UZ, while @euro just goes. C and POSIX mean en-US only
    // when they stand bare; C.UTF-8 keeps the name C.
    const Case cases[] = {
        {"ru_RU.UTF-8", "ru-RU", "ru-RU"},
        {"sr_RS@latin", "sr-Latn-RS", "sr-Latn-RS"},
        {"uz_UZ.UTF-8@cyrillic", "uz-Cyrl-UZ", "uz-Cyrl-UZ"},
        {"ks_IN@devanagari", "ks-Deva-IN", "ks-Deva-IN"},
        {"de_DE@euro", "de-DE", "de-DE"},
        {"pa_PK@arabic", "pa-PK", "pa-Arab-PK"},
        {"ca_ES.UTF-8@valencia", "ca-ES", "ca-ES-valencia"},
        {"aa_ER@saaho", "aa-ER", "ssy-ER"},
        {"ru", "ru", "ru"},
        {"ru.KOI8-R", "ru", "ru"},
        {"C", "en-US", "en-US"},
        {"POSIX", "en-US", "en-US"},
        {"C.UTF-8", "C", "C"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windowsLocaleName(c.unixName, 8), c.wine8) << c.unixName;
        EXPECT_EQ(windowsLocaleName(c.unixName, 10), c.wine10) << c.unixName;
    }
}

TEST(WineCodePage, EachWineReleaseHasItsOwnLocaleTable)
{
    struct Case {
        const char* name;
        std::uint32_t wine8;
        std::uint32_t wine10;
    };
    // Case does not matter, as RU-ru shows. For ru-XX, Wine 10 goes back to ru and gives 1251,
    // where Wine 8 gives 1252.
    const Case cases[] = {
        {"ru-RU", 1251, 1251},
        {"RU-ru", 1251, 1251},
        {"ja", 932, 932},
        {"sr-Latn-RS", 1250, 1250},
        {"hi-IN", 65001, 65001},
        // Wine 10 tries a name it does not know without its last part; Wine 8 leaves en-US.
        {"sr-RS", 1252, 1250},
        {"ru-XX", 1252, 1251},
        {"be-Latn-BY", 1252, 1251},
        // Names Wine 10 knows with no system locale of their own stay en-US there.
        {"ru-UA", 1252, 1252},
        {"sr-Latn-XK", 1252, 1252},
        {"zh-Latn-CN", 1252, 1252},
        // Locales the two releases tell apart.
        {"yi", 65001, 1252},
        {"kok-Deva-IN", 1252, 65001},
        {"r", 1252, 1252},
        {"", 1252, 1252},
    };
    // Releases 9 and 11 show where the tables change: 9 still answers as 8 does, and 11 as 10
    // does.
    for (const Case& c : cases) {
        EXPECT_EQ(ansiCodePageOfLocale(c.name, 8), c.wine8) << c.name;
        EXPECT_EQ(ansiCodePageOfLocale(c.name, 9), c.wine8) << c.name;
        EXPECT_EQ(ansiCodePageOfLocale(c.name, 10), c.wine10) << c.name;
        EXPECT_EQ(ansiCodePageOfLocale(c.name, 11), c.wine10) << c.name;
    }
}

TEST(WineCodePage, TextConvertsIntoEachKindOfCodePageOrIsRefused)
{
    // Covers a single-byte page, the double-byte East Asian ones and 65001, which is UTF-8 and
    // returns the text as it came.
    EXPECT_EQ(toCodePage("Привет", 1251), "\xcf\xf0\xe8\xe2\xe5\xf2");
    EXPECT_EQ(toCodePage("日本", 932), "\x93\xfa\x96\x7b");
    EXPECT_EQ(toCodePage("中文", 936), "\xd6\xd0\xce\xc4");
    EXPECT_EQ(toCodePage("한", 949), "\xc7\xd1");
    EXPECT_EQ(toCodePage("中", 950), "\xa4\xa4");
    EXPECT_EQ(toCodePage("é€", 1252), "\xe9\x80");
    EXPECT_EQ(toCodePage("é€", 65001), "é€");
    // A character that the page lacks fails the whole conversion; no question mark or similar
    // letter takes its place.
    EXPECT_FALSE(toCodePage("é", 1251));
    EXPECT_FALSE(toCodePage("Привет", 1252));
    EXPECT_FALSE(toCodePage("☃", 932));
    EXPECT_FALSE(toCodePage("\xc3", 1251)); // not UTF-8
}

} // namespace

#endif
