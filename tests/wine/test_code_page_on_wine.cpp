/*
 * Checks that wineAnsiCodePage names the code page a program under Wine really gets, and that
 * gateway lists reach the registry encoded in it. ScopedLocale changes the locale variables of
 * this process, and helperCodePage asks the helper in the prefix what it sees there. One test
 * compares the two over a table of locales; the other takes a Cyrillic slot through
 * assembleGatewayList and the prefix's registry and reads it back with reg query.
 */
#include "wine_test.h"

#include "game/code_page.h"
#include "game/gateway_list.h"
#include "game/wine/running/wine_code_page.h"
#include "game/wine/running/helper/helper_codec.h"
#include "game/wine/registry/wine_prefix_registry.h"
#include "game/wine/running/wine_release.h"
#include "game/wine/running/wine_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace quorvane;

namespace {

// The ANSI code page Wine gives a program started now with our environment.
std::optional<std::uint32_t> helperCodePage(quorvane::WineContext& wine)
{
    const quorvane::HelperOutcome outcome = wine.exchange(quorvane::codePageRequest());
    // Without a reply the result is empty, which equals no number, so a failed exchange cannot
    // pass for a code page.
    return outcome.reply ? std::optional<std::uint32_t>(outcome.reply->result) : std::nullopt;
}

namespace fs = std::filesystem;

// LC_ALL, LC_CTYPE, LANG and LOCPATH set for one scope, restored after it.
class ScopedLocale {
public:
    // A null argument unsets its variable instead of leaving it alone, so the machine's own locale
    // settings do not leak into a case.
    ScopedLocale(const char* all, const char* ctype, const char* lang, const char* locpath = nullptr)
    {
        // In the order of kNames, as both arrays are walked with one index.
        const char* values[] = {all, ctype, lang, locpath};
        for (int i = 0; i < 4; ++i) {
            // Saved as a copy before the change, because setenv may invalidate the pointer from
            // getenv.
            if (const char* old = std::getenv(kNames[i]))
                old_[i] = old;
            if (values[i])
                ::setenv(kNames[i], values[i], 1);
            else
                ::unsetenv(kNames[i]);
        }
    }
    ~ScopedLocale()
    {
        for (int i = 0; i < 4; ++i) {
            // An empty optional means the variable was not set before, which differs from set to
            // an empty string.
            if (old_[i])
                ::setenv(kNames[i], old_[i]->c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG", "LOCPATH"};
    std::optional<std::string> old_[4];
};

// ru_RU.UTF-8 compiled into a folder of our own (LOCPATH), so that the test does not depend on
// the locales this machine has installed. Empty when localedef cannot make it.
fs::path russianLocaleFolder()
{
    // Compiled once per process; a failure is kept too, as an empty path.
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "quorvane-locale-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return fs::path();
        // LOCPATH names the parent folder and the locale is looked up in it by name, so the target
        // bears the locale's name while the function returns the folder above it.
        const std::string target = pattern + "/ru_RU.UTF-8";
        char* args[] = {const_cast<char*>("localedef"),
                        const_cast<char*>("-i"),
                        const_cast<char*>("ru_RU"),
                        const_cast<char*>("-f"),
                        const_cast<char*>("UTF-8"),
                        const_cast<char*>(target.c_str()),
                        nullptr};
        pid_t pid = 0;
        // Starts at -1 so that a localedef that could not be spawned counts as failed.
        int status = -1;
        if (posix_spawnp(&pid, args[0], nullptr, nullptr, args, environ) == 0)
            ::waitpid(pid, &status, 0);
        return status == 0 && fs::exists(target) ? fs::path(pattern) : fs::path();
    }();
    return folder;
}

class CodePageOnWine : public WineTest {};

TEST_F(CodePageOnWine, OurCodePageIsTheOneWineGivesAProgram)
{
    prefix().startServer();
    // A null field leaves that variable unset. The last two fields are the expected code pages for
    // Wine before release 10 and from 10 on.
    struct Case {
        const char* all;
        const char* ctype;
        const char* lang;
        std::uint32_t wine8;
        std::uint32_t wine10;
    };
    // 0: depends on whether the locale is installed (Wine follows LC_ALL alone when the locale
    // does not load); a fresh Debian has only C.UTF-8.
    const Case cases[] = {
        {nullptr, nullptr, "ru_RU.UTF-8", 0, 0},
        {nullptr, "ja_JP.UTF-8", nullptr, 0, 0},
        {"ru_RU.UTF-8", nullptr, "en_US.UTF-8", 1251, 1251},
        {"ja_JP.UTF-8", nullptr, nullptr, 932, 932},
        {"zh_TW.UTF-8", nullptr, nullptr, 950, 950},
        {"zh_CN.GB18030", nullptr, nullptr, 936, 936},
        {"ko_KR.EUC-KR", nullptr, nullptr, 949, 949},
        {"sr_RS@latin", nullptr, nullptr, 1250, 1250},
        {"sr_RS", nullptr, nullptr, 1252, 1250},
        {"be_BY@latin", nullptr, nullptr, 1252, 1251},
        {"uz_UZ@cyrillic", nullptr, nullptr, 1251, 1251},
        {"tg_TJ", nullptr, nullptr, 1251, 1251},
        {"ru_UA.UTF-8", nullptr, nullptr, 1252, 1252},
        {"hi_IN", nullptr, nullptr, 65001, 65001},
        {"yi_US", nullptr, nullptr, 1252, 1252},
        {"de_DE@euro", nullptr, nullptr, 1252, 1252},
        {"ru", nullptr, nullptr, 1251, 1251},
        {"C.UTF-8", "ru_RU.UTF-8", nullptr, 1252, 1252},
        {nullptr, nullptr, nullptr, 1252, 1252},
    };
    const std::optional<WineRelease> release = installedWineRelease();
    ASSERT_TRUE(release) << "the installed Wine does not tell its release";
    for (const Case& c : cases) {
        ScopedLocale locale(c.all, c.ctype, c.lang);
        SCOPED_TRACE(std::string("LC_ALL=") + (c.all ? c.all : "") + " LC_CTYPE=" + (c.ctype ? c.ctype : "")
                     + " LANG=" + (c.lang ? c.lang : "") + ", Wine " + std::to_string(release->major));
        // Compared in every case, also where the table has 0; a 0 only skips the fixed number
        // below.
        EXPECT_EQ(helperCodePage(prefix().wine()), wineAnsiCodePage());
        // For sr_RS, for example, release 8 or 9 expects 1252 and release 10 expects 1250.
        const std::uint32_t expected = release->major >= 10 ? c.wine10 : c.wine8;
        if (expected != 0) {
            EXPECT_EQ(wineAnsiCodePage(), expected);
        }
    }
}

TEST_F(CodePageOnWine, ACyrillicSlotNameReachesTheRegistryInWindows1251UnderARussianLocale)
{
    const fs::path locales = russianLocaleFolder();
    if (locales.empty())
        GTEST_SKIP() << "localedef cannot make ru_RU.UTF-8 (Debian: the locales package)";
    // The locale comes from LANG alone, which counts only if the locale loads, hence the one
    // compiled above.
    ScopedLocale locale(nullptr, nullptr, "ru_RU.UTF-8", locales.c_str());
    prefix().startServer();
    // Both sides have to agree on 1251 first; otherwise a mismatch in the bytes below could come
    // from the locale instead of the encoding.
    ASSERT_EQ(wineAnsiCodePage(), 1251u);
    ASSERT_EQ(helperCodePage(prefix().wine()), 1251u);

    SlotTable table;
    table[0] = {"Сервер", "сервер.example"};
    const GatewayList list = assembleGatewayList(table, 1);
    ASSERT_FALSE(list.problem);
    // One byte for each letter: six here, where UTF-8 takes twelve. The capital first letter is
    // d1, the small one in the address f1.
    const std::string name1251 = "\xd1\xe5\xf0\xe2\xe5\xf0";
    const std::string address1251 = "\xf1\xe5\xf0\xe2\xe5\xf0.example";
    // The compared part is 8 + 14 + 3 + 6 + 1 = 32 bytes. The explicit lengths 8 and 3 are needed
    // because the text contains null bytes, where a plain conversion would stop. "1001\0" and
    // "01\0" are separate literals because \001 in one literal would be read as a single octal
    // escape.
    EXPECT_EQ(list.bytes.substr(0, 8 + address1251.size() + 3 + name1251.size() + 1), std::string("1001\0"
                                                                                                  "01\0",
                                                                                                  8)
                                                                                          + address1251
                                                                                          + std::string("\0"
                                                                                                        "9\0",
                                                                                                        3)
                                                                                          + name1251 + '\0');

    WinePrefixRegistry registry(prefix().wine());
    const std::string key = "Software\\Battle.Net\\Configuration";
    ASSERT_TRUE(registry.createKey(RootKey::CurrentUser, key));
    ASSERT_TRUE(registry.setValue(RootKey::CurrentUser, key, gatewayValueName, {RegType::Binary, list.bytes}));
    // Read back through Wine's own reg, so the check does not rest on the code that wrote the
    // value. reg prints the bytes as hex digits: the leading "1001\0" shows as 3130303100.
    EXPECT_EQ(prefix().query("HKCU\\" + key, gatewayValueName), "REG_BINARY    " + upperHex(list.bytes));

    // "é" is no character of Windows-1251.
    table[0] = {"Café", "cafe.example"};
    // A problem has to be reported here, instead of a list in which another character stands for
    // the one that cannot be encoded.
    EXPECT_TRUE(assembleGatewayList(table, 1).problem);
    prefix().stopServer();
}

} // namespace
