/*
 * Turns UTF-8 text into bytes of a Windows code page, the game's own or one the caller names. The
 * text is checked as UTF-8 first; Windows then goes through UTF-16, while elsewhere 1252 and 65001
 * have their own paths and other pages go to iconv. A failed step gives nothing, not partial text.
 */
#include "game/code_page.h"

#include "core/text/utf8.h"
#include "core/text/windows1252.h"

#ifdef _WIN32
#include "core/text/windows_text.h"
#else
#include "game/wine/running/wine_code_page.h"

#include <cerrno>
#include <iconv.h>
#endif

namespace quorvane {

#ifndef _WIN32
namespace {

// An iconv converter, closed when it goes out of scope.
class Converter {
public:
    Converter(const char* to, const char* from)
        : handle_(::iconv_open(to, from))
    {
    }
    ~Converter()
    {
        if (*this)
            ::iconv_close(handle_);
    }
    // A copy would close the same handle twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value
    explicit operator bool() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return handle_; }

private:
    iconv_t handle_;
};

std::optional<std::string> convertWithIconv(std::string_view utf8, const std::string& target)
{
    const Converter converter(target.c_str(), "UTF-8");
    if (!converter)
        return std::nullopt;
    // iconv takes a pointer to non-const input, so it works on a copy.
    std::string in(utf8);
    // Three input bytes get 20 bytes of room; if the room ran out, iconv would fail and the result
    // be nothing, not cut text.
    std::string out(in.size() * 4 + 8, '\0');
    char* inAt = in.data();
    std::size_t inLeft = in.size();
    char* outAt = out.data();
    std::size_t outLeft = out.size();
    // Without //TRANSLIT a character the code page lacks fails the conversion (EILSEQ).
    const std::size_t converted = ::iconv(converter.get(), &inAt, &inLeft, &outAt, &outLeft);
    // The second call, without input, writes what a stateful converter still holds back; without
    // it the end of the text could be missing.
    const bool flushed =
        converted != static_cast<std::size_t>(-1)
        && ::iconv(converter.get(), nullptr, nullptr, &outAt, &outLeft) != static_cast<std::size_t>(-1);
    if (!flushed || inLeft != 0)
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace
#endif

std::uint32_t gameCodePage()
{
#ifdef _WIN32
    return GetACP();
#else
    return wineAnsiCodePage();
#endif
}

std::optional<std::string> toCodePage(std::string_view utf8, std::uint32_t codePage)
{
    // Checked before the choice of page, because 65001 returns the bytes unchanged.
    if (!isUtf8(utf8))
        return std::nullopt;
#ifdef _WIN32
    return fromWide(toWide(utf8, CP_UTF8), codePage);
#else
    if (codePage == 1252)
        return utf8ToWindows1252(utf8); // as Wine maps it, the five unassigned bytes included
    if (codePage == 65001)
        return std::string(utf8);
    return convertWithIconv(utf8, "CP" + std::to_string(codePage));
#endif
}

std::optional<std::string> toGameCodePage(std::string_view utf8)
{
    return toCodePage(utf8, gameCodePage());
}

} // namespace quorvane
