#include "slots/settings_file.h"

#include "core/atomic_file.h"
#include "core/exception.h"
#include "slots/ini_text.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include "core/windows_text.h"
#endif

namespace quorvane {

namespace {

// Values come back as the platform's read buffer held them: 2,048 bytes with the closing zero.
constexpr std::size_t maxValueBytes = 2047;

#ifdef _WIN32

constexpr const char* newFileLineEnd = "\r\n";

bool ansiIsUtf8()
{
    return GetACP() == CP_UTF8;
}

ini::Letters fileLetters()
{
    const UINT acp = GetACP();
    if (acp == CP_UTF8)
        return ini::Letters::Utf8;
    return acp == 1252 || acp == 28591 ? ini::Letters::Latin1 : ini::Letters::Ascii;
}

// The text in the ANSI code page, or nothing when the code page lacks one of its characters.
std::optional<std::string> toFileText(const std::string& utf8)
{
    if (ansiIsUtf8())
        return utf8;
    return fromWide(toWide(utf8, CP_UTF8), CP_ACP);
}

std::string fromFileText(const std::string& ansi)
{
    if (ansiIsUtf8())
        return ansi;
    return fromWide(toWide(ansi, CP_ACP), CP_UTF8).value_or(std::string());
}

std::filesystem::path pathOf(const std::string& fileName)
{
    return std::filesystem::path(toWide(fileName, CP_UTF8));
}

#else

constexpr const char* newFileLineEnd = "\n";

ini::Letters fileLetters()
{
    return ini::Letters::Utf8;
}

std::optional<std::string> toFileText(const std::string& utf8)
{
    return utf8;
}

std::string fromFileText(const std::string& text)
{
    return text;
}

std::filesystem::path pathOf(const std::string& fileName)
{
    return std::filesystem::path(fileName);
}

#endif

std::string storableOrThrow(const std::string& text, const std::string& what)
{
    std::optional<std::string> converted = toFileText(text);
    if (!converted)
        throw Exception(what + " cannot be stored in the settings file: the system's code page lacks some of its characters");
    return std::move(*converted);
}

} // namespace

TIniFile::TIniFile(std::string fileName)
    : fileName_(std::move(fileName))
{
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const
{
    const std::optional<std::string> fileSection = toFileText(section);
    const std::optional<std::string> fileKey = toFileText(key);
    const std::optional<std::string> text = readWholeFile(pathOf(fileName_));
    if (fileSection && fileKey && text) {
        if (std::optional<std::string> value = ini::findValue(*text, *fileSection, *fileKey, fileLetters()))
            return ini::cutUtf8(fromFileText(*value), maxValueBytes);
    }
    return ini::cutUtf8(defaultValue, maxValueBytes);
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    ini::checkStorable(section, key, value);
    const std::string fileSection = storableOrThrow(section, "The section name '" + section + "'");
    const std::string fileKey = storableOrThrow(key, "The server name '" + key + "'");
    const std::string fileValue = storableOrThrow(value, "The text for '" + key + "'");

    const std::filesystem::path path = pathOf(fileName_);
    std::optional<std::string> text = readWholeFile(path);
    if (!text) {
        // A file that is there but cannot be read must not be replaced by one entry.
        std::error_code error;
        if (std::filesystem::exists(path, error))
            throw Exception("Unable to write to " + fileName_);
        text.emplace();
    }
    const std::optional<std::string> updated =
        ini::withValue(*text, fileSection, fileKey, fileValue, newFileLineEnd, fileLetters());
    if (updated && !replaceFileAtomically(path, *updated))
        throw Exception("Unable to write to " + fileName_);
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const
{
    const std::optional<std::string> fileSection = toFileText(section);
    const std::optional<std::string> text = readWholeFile(pathOf(fileName_));
    if (!fileSection || !text)
        return {};
    std::vector<std::string> names = ini::keyNames(*text, *fileSection, fileLetters());
    for (std::string& name : names)
        name = fromFileText(name);
    return names;
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key)
{
    const std::optional<std::string> fileSection = toFileText(section);
    const std::optional<std::string> fileKey = toFileText(key);
    const std::filesystem::path path = pathOf(fileName_);
    const std::optional<std::string> text = readWholeFile(path);
    if (!fileSection || !fileKey || !text)
        return;
    if (const std::optional<std::string> updated = ini::withoutKey(*text, *fileSection, *fileKey, fileLetters()))
        replaceFileAtomically(path, *updated);
}

std::string settingsFileName()
{
#ifdef _WIN32
    return ".\\Quorvane.ini";
#else
    return "./Quorvane.ini";
#endif
}

TIniFile settingsFile()
{
    return TIniFile(settingsFileName());
}

} // namespace quorvane
