#include "game/wine/running/wine_code_page.h"

#include "core/text/letter_case.h"
#include "game/wine/running/wine_release.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <locale.h> // NOLINT(modernize-deprecated-headers): newlocale and locale_t are POSIX, declared here only

namespace quorvane {

namespace {

// Wine's system locales whose ANSI code page is not 1252, from its locale data (names with an LCID
// of their own; a name without one is refused as system locale, which leaves en-US), and short
// names that Wine resolves to a longer one. 65001 stands for the locales that have no ANSI code
// page (Wine then uses UTF-8). Wine 10 tries a name it does not know without its last part
// (sr-RS: sr); the names it knows whose shorter name has another code page are listed with 1252.
enum class Releases { All, Before10, From10 };

struct CodePageLocales {
    std::uint32_t codePage;
    const char* names;
    Releases releases = Releases::All;
};

constexpr int kShorterNamesFrom = 10;
// The rules used when no Wine tells its release.
constexpr int kNewestKnownWine = 10;

constexpr CodePageLocales kLocaleTable[] = {
    {874, "th th-TH"},
    {932, "ja ja-JP"},
    {936, "zh zh-CN zh-Hans zh-SG"},
    {949, "ko ko-KR"},
    {950, "zh-Hant zh-HK zh-MO zh-TW"},
    {1250, "bs bs-Latn bs-Latn-BA cs cs-CZ hr hr-BA hr-HR hu hu-HU pl pl-PL ro ro-MD ro-RO sk sk-SK sl "
           "sl-SI sq sq-AL sr sr-Latn sr-Latn-BA sr-Latn-ME sr-Latn-RS tk tk-TM"},
    {1251, "az-Cyrl az-Cyrl-AZ ba ba-RU be be-BY bg bg-BG bs-Cyrl bs-Cyrl-BA ky ky-KG mk mk-MK mn "
           "mn-Cyrl mn-MN ru ru-MD ru-RU sah sah-RU sr-Cyrl sr-Cyrl-BA sr-Cyrl-ME sr-Cyrl-RS tg tg-Cyrl "
           "tg-Cyrl-TJ tg-TJ tt tt-RU uk uk-UA uz-Cyrl uz-Cyrl-UZ"},
    {1253, "el el-GR"},
    {1254, "az az-Latn az-Latn-AZ tr tr-TR uz uz-Latn uz-Latn-UZ"},
    {1255, "he he-IL"},
    {1256, "ar ar-AE ar-BH ar-DZ ar-EG ar-IQ ar-JO ar-KW ar-LB ar-LY ar-MA ar-OM ar-QA ar-SA ar-SY "
           "ar-TN ar-YE ckb-IQ fa fa-IR ku ku-Arab ku-Arab-IQ pa-Arab pa-Arab-PK prs prs-AF sd sd-Arab "
           "sd-Arab-PK ug ug-CN ur ur-IN ur-PK"},
    {1257, "et et-EE lt lt-LT lv lv-LV"},
    {1258, "vi vi-VN"},
    {65001, "am am-ET as as-IN bn bn-BD bn-IN bo bo-CN chr chr-Cher chr-Cher-US chr-US dv dv-MV dz "
            "dz-BT en-AE gu gu-IN hi hi-IN hy hy-AM ii ii-CN iu-Cans iu-Cans-CA ka ka-GE kk kk-KZ km "
            "km-KH kn kn-IN kok kok-IN ks-Deva ks-Deva-IN lo lo-LA mi mi-NZ ml ml-IN mn-Mong mn-Mong-CN "
            "mn-Mong-MN mni mni-Beng mni-IN mr mr-IN mt mt-MT my my-MM ne ne-IN ne-NP om om-ET or or-IN "
            "pa pa-Guru pa-IN ps ps-AF sa sa-IN sd-Deva sd-Deva-IN si si-LK so so-SO st st-ZA syr "
            "syr-SY ta ta-IN ta-LK te te-IN ti ti-ER ti-ET ts ts-ZA ve ve-ZA yi-001"},
    {65001, "yi", Releases::Before10},
    {65001, "kok-Deva kok-Deva-IN", Releases::From10},
    {1252,
     "ar-001 ar-DJ ar-EH ar-ER ar-IL ar-KM ar-MR ar-PS ar-SD ar-SO ar-SS ar-TD bo-IN el-CY kk-Arab "
     "kk-Arab-CN kk-Cyrl kk-Cyrl-KZ ko-KP kok-Latn kok-Latn-IN ku-Arab-IR om-KE ps-PK ru-BY ru-KG "
     "ru-KZ ru-UA so-DJ so-ET so-KE sq-MK sq-XK sr-Cyrl-XK sr-Latn-XK st-LS ta-MY ta-SG tr-CY "
     "uz-Arab uz-Arab-AF zh-Hans-HK zh-Hans-MO zh-Hans-MY zh-Hant-MY zh-Latn zh-Latn-CN",
     Releases::From10},
};

bool listed(std::string_view names, std::string_view name)
{
    while (!names.empty()) {
        const std::size_t blank = names.find(' ');
        if (equalsIgnoringAsciiCase(names.substr(0, blank), name))
            return true;
        if (blank == std::string_view::npos)
            break;
        names.remove_prefix(blank + 1);
    }
    return false;
}

// The script a locale modifier names: Wine 8 knows three, Wine 10 more.
const char* scriptOfModifier(std::string_view modifier, bool wine10)
{
    struct Script {
        const char* modifier;
        const char* suffix;
        bool wine10Only;
    };
    static constexpr Script kScripts[] = {
        {"latin", "-Latn", false},   {"cyrillic", "-Cyrl", false}, {"devanagari", "-Deva", false},
        {"arabic", "-Arab", true},   {"chakma", "-Cakm", true},    {"cherokee", "-Cher", true},
        {"gurmukhi", "-Guru", true}, {"javanese", "-Java", true},  {"mongolian", "-Mong", true},
        {"syriac", "-Syrc", true},   {"tifinagh", "-Tfng", true},  {"tibetan", "-Tibt", true},
        {"vai", "-Vaii", true},      {"yi", "-Yiii", true},
    };
    for (const Script& script : kScripts)
        if (modifier == script.modifier && (wine10 || !script.wine10Only))
            return script.suffix;
    return nullptr;
}

std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The name setlocale(LC_CTYPE, NULL) gives after setlocale(LC_ALL, "") in a fresh process: "C"
// when any category of the environment's locale fails to load.
std::string loadedCtypeName()
{
    const locale_t loaded = ::newlocale(LC_ALL_MASK, "", nullptr);
    if (!loaded)
        return "C";
    ::freelocale(loaded);
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        std::string value = environmentValue(variable);
        if (!value.empty())
            return value;
    }
    return "C";
}

} // namespace

std::string windowsLocaleName(std::string_view unixName, int wineMajor)
{
    const std::size_t separator = unixName.find_first_of("_.@");
    std::string_view language = unixName.substr(0, separator);
    if (separator == std::string_view::npos)
        return language == "POSIX" || language == "C" ? "en-US" : std::string(language);
    std::string_view rest = unixName.substr(separator);
    std::string_view country, modifier;
    if (rest.front() == '_') {
        const std::size_t end = rest.find_first_of(".@", 1);
        country = rest.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    if (const std::size_t at = rest.find('@'); at != std::string_view::npos)
        modifier = rest.substr(at + 1); // the charset before it plays no part
    std::string name(language);
    std::string_view after;
    // Modifiers that name a script (or, from Wine 10 on, a variant); Wine passes over the others
    // ("euro" and the like).
    if (const char* script = scriptOfModifier(modifier, wineMajor >= kShorterNamesFrom))
        name += script;
    else if (wineMajor >= kShorterNamesFrom && modifier == "saaho")
        name = "ssy";
    else if (wineMajor >= kShorterNamesFrom && modifier == "valencia")
        after = "-valencia";
    if (!country.empty())
        name += "-" + std::string(country);
    name += after;
    return name;
}

std::uint32_t ansiCodePageOfLocale(std::string_view windowsName, int wineMajor)
{
    const bool shorterNames = wineMajor >= kShorterNamesFrom;
    while (true) {
        for (const CodePageLocales& entry : kLocaleTable)
            if (entry.releases != (shorterNames ? Releases::Before10 : Releases::From10)
                && listed(entry.names, windowsName))
                return entry.codePage;
        const std::size_t dash = windowsName.rfind('-');
        if (!shorterNames || dash == std::string_view::npos)
            return 1252;
        windowsName = windowsName.substr(0, dash);
    }
}

std::uint32_t wineAnsiCodePage()
{
    const std::optional<WineRelease> release = installedWineRelease();
    return wineAnsiCodePage(release ? release->major : kNewestKnownWine);
}

std::uint32_t wineAnsiCodePage(int wineMajor)
{
    std::string name = loadedCtypeName();
    if (name.empty() || name == "C")
        name = environmentValue("LC_ALL");
    if (name.empty())
        return 1252;
    return ansiCodePageOfLocale(windowsLocaleName(name, wineMajor), wineMajor);
}

} // namespace quorvane
