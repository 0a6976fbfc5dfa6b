#include "slots/settings_file.h"

#include "core/exception.h"
#include "core/files/file_edit.h"
#include "core/files/file_stamp.h"
#include "core/text/utf8.h"
#include "slots/ini_text.h"
#include "slots/settings_encoding.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#ifdef _WIN32
#include "core/text/windows_text.h"
#endif

namespace quorvane {

namespace {

// Values come back as the platform's read buffer held them: 2,048 bytes with the closing zero.
constexpr std::size_t maxValueBytes = 2047;

// One state of the file, parsed only as far as operations have needed it.
class ParsedFile {
public:
    explicit ParsedFile(FileSnapshot file)
        : file_(std::move(file))
        , encoding_(detectEncoding(file_.content))
    {
        if (needsConversion(encoding_))
            converted_ = toParserText(file_.content, encoding_);
    }

    const FileSnapshot& file() const { return file_; }
    SettingsEncoding encoding() const { return encoding_; }
    Letters letters() const { return lettersOf(encoding_); }
    std::string_view text() const { return needsConversion(encoding_) ? converted_ : file_.content; }

    const ini::Index& index()
    {
        if (!index_)
            index_.emplace(text());
        return *index_;
    }

    // The section's keys in UTF-8; nothing when the file's encoding cannot name the section.
    // They are views into the text, or for a file in a code page into their UTF-8 copies.
    const std::vector<std::string_view>& keyNames(const std::string& section)
    {
        auto [at, isNew] = keyNames_.try_emplace(section);
        KeyList& list = at->second;
        if (isNew) {
            if (const std::optional<std::string> name = toParserEncoding(section, encoding_)) {
                list.names = ini::keyNameViews(text(), index(), *name, letters());
                if (encoding_ == SettingsEncoding::Windows1252 || encoding_ == SettingsEncoding::AnsiCodePage) {
                    std::vector<std::size_t> ends;
                    for (std::string_view key : list.names) {
                        list.converted += fromParserEncoding(key, encoding_);
                        ends.push_back(list.converted.size());
                    }
                    for (std::size_t k = 0, begin = 0; k < ends.size(); begin = ends[k++])
                        list.names[k] = std::string_view(list.converted).substr(begin, ends[k] - begin);
                }
            }
        }
        return list.names;
    }

    // Whether a line of the section names the key, with a value or without.
    bool holdsKey(const std::string& section, const std::string& key)
    {
        const auto names = namesInText(section, key);
        return names && ini::holdsKey(text(), index(), names->first, names->second, letters());
    }

    std::optional<std::string> value(const std::string& section, const std::string& key)
    {
        const auto names = namesInText(section, key);
        if (!names)
            return std::nullopt;
        return ini::findValue(text(), index(), names->first, names->second, letters());
    }

private:
    // The section and key as the parser text holds them; nothing when the encoding lacks a character.
    std::optional<std::pair<std::string, std::string>> namesInText(const std::string& section,
                                                                   const std::string& key) const
    {
        std::optional<std::string> fileSection = toParserEncoding(section, encoding_);
        std::optional<std::string> fileKey = toParserEncoding(key, encoding_);
        if (!fileSection || !fileKey)
            return std::nullopt;
        return std::pair{std::move(*fileSection), std::move(*fileKey)};
    }

    FileSnapshot file_;
    SettingsEncoding encoding_;
    std::string converted_;
    std::optional<ini::Index> index_;
    struct KeyList {
        std::vector<std::string_view> names;
        std::string converted;
    };
    std::map<std::string, KeyList> keyNames_;
};

// The file as last read or written, reused while its stamp proves it unchanged, so that a
// change by another program is still seen at the next operation. The program has one thread;
// the lock only keeps tests and tools that use several honest.
std::mutex cacheMutex;
std::shared_ptr<ParsedFile> lastParsed;

void remember(std::shared_ptr<ParsedFile> parsed)
{
    const std::lock_guard<std::mutex> lock(cacheMutex);
    lastParsed = std::move(parsed);
}

enum class Presence { Missing, Present, Unreadable };

std::shared_ptr<ParsedFile> parsedFile(const std::filesystem::path& path, Presence& presence)
{
    presence = Presence::Present;
    if (const std::optional<FileStamp> stamp = stampOf(path)) {
        const std::lock_guard<std::mutex> lock(cacheMutex);
        if (lastParsed && lastParsed->file().stamp == *stamp && isSettled(lastParsed->file()))
            return lastParsed;
    }
    FileSnapshot file;
    switch (readFile(path, file)) {
    case ReadStatus::Missing:
        presence = Presence::Missing;
        return nullptr;
    case ReadStatus::Failed:
        presence = Presence::Unreadable;
        return nullptr;
    case ReadStatus::Read:
        break;
    }
    auto parsed = std::make_shared<ParsedFile>(std::move(file));
    remember(parsed);
    return parsed;
}

std::filesystem::path pathOf(const std::string& fileName)
{
#ifdef _WIN32
    return std::filesystem::path(toWide(fileName, CP_UTF8));
#else
    return std::filesystem::path(fileName);
#endif
}

std::string inFileEncoding(const std::string& text, SettingsEncoding encoding, const std::string& what)
{
    std::optional<std::string> converted = toParserEncoding(text, encoding);
    if (!converted)
        throw Exception(what
                        + " cannot be stored in the settings file: the file's code page lacks some of its characters");
    return std::move(*converted);
}

// Runs an edit of the parser text under the file's lock, on the file as it is then (the parsed
// one when it is still current), and remembers what was written.
using TextEdit = std::function<std::optional<std::string>(std::string_view text, const ini::Index& index,
                                                          SettingsEncoding encoding)>;

EditResult editSettings(const std::filesystem::path& path, const std::shared_ptr<ParsedFile>& parsed,
                        const TextEdit& change)
{
    EditResult result = editFile(
        path,
        [&](std::optional<std::string_view> current) -> std::optional<std::string> {
            std::shared_ptr<ParsedFile> on = parsed;
            if (!current)
                on = nullptr;
            else if (!parsed || current->data() != parsed->file().content.data())
                on = std::make_shared<ParsedFile>(FileSnapshot{{}, std::string(*current), 0});
            const SettingsEncoding encoding = on ? on->encoding() : newFileEncoding();
            const ini::Index empty{std::string_view()};
            std::optional<std::string> updated =
                change(on ? on->text() : std::string_view(), on ? on->index() : empty, encoding);
            if (updated && needsConversion(encoding))
                return toFileBytes(*updated, encoding, on->file().content);
            return updated;
        },
        WritePolicy::FollowLinks, parsed ? &parsed->file() : nullptr);
    if (result.status == EditStatus::Written && result.file)
        remember(std::make_shared<ParsedFile>(std::move(*result.file)));
    return result;
}

// The value as ReadString gives it from this state of the file (none: the file is missing or
// cannot be read).
std::string valueIn(ParsedFile* parsed, const std::string& section, const std::string& key,
                    const std::string& defaultValue)
{
    if (parsed) {
        if (const std::optional<std::string> value = parsed->value(section, key))
            return cutUtf8(fromParserEncoding(*value, parsed->encoding()), maxValueBytes);
    }
    return cutUtf8(defaultValue, maxValueBytes);
}

// Whether WriteString would find the value stored exactly so already in this state of the file
// and return without an error.
bool storedAlready(ParsedFile& parsed, const IniEntry& entry)
{
    try {
        ini::checkStorable(entry.section, entry.key, entry.value);
    } catch (const Exception&) {
        return false;
    }
    const std::optional<std::string> section = toParserEncoding(entry.section, parsed.encoding());
    const std::optional<std::string> key = toParserEncoding(entry.key, parsed.encoding());
    const std::optional<std::string> value = toParserEncoding(entry.value, parsed.encoding());
    return section && key && value && parsed.value(entry.section, entry.key) == *value;
}

} // namespace

TIniFile::TIniFile(std::string fileName)
    : fileName_(std::move(fileName))
{
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const
{
    Presence presence;
    return valueIn(parsedFile(pathOf(fileName_), presence).get(), section, key, defaultValue);
}

std::vector<std::string> TIniFile::ReadStrings(const std::vector<IniEntry>& reads) const
{
    Presence presence;
    const std::shared_ptr<ParsedFile> parsed = parsedFile(pathOf(fileName_), presence);
    std::vector<std::string> values;
    values.reserve(reads.size());
    for (const IniEntry& read : reads)
        values.push_back(valueIn(parsed.get(), read.section, read.key, read.value));
    return values;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    ini::checkStorable(section, key, value);
    const std::filesystem::path path = pathOf(fileName_);
    Presence presence;
    const std::shared_ptr<ParsedFile> parsed = parsedFile(path, presence);
    // A file that is there but cannot be read must not be replaced by one entry.
    if (presence == Presence::Unreadable)
        throw Exception("Unable to write to " + fileName_);
    const auto fileNames = [&](SettingsEncoding encoding) {
        return std::tuple(inFileEncoding(section, encoding, "The section name '" + section + "'"),
                          inFileEncoding(key, encoding, "The server name '" + key + "'"),
                          inFileEncoding(value, encoding, "The text for '" + key + "'"));
    };
    if (parsed) {
        const auto [fileSection, fileKey, fileValue] = fileNames(parsed->encoding());
        if (parsed->value(section, key) == fileValue)
            return;
    }
    const EditResult result =
        editSettings(path, parsed, [&](std::string_view text, const ini::Index& index, SettingsEncoding encoding) {
            const auto [fileSection, fileKey, fileValue] = fileNames(encoding);
            return ini::withValue(text, index, fileSection, fileKey, fileValue, newFileLineEnd(), lettersOf(encoding));
        });
    if (!result.ok())
        throw Exception("Unable to write to " + fileName_);
}

void TIniFile::WriteStrings(const std::vector<IniEntry>& writes)
{
    Presence presence;
    std::shared_ptr<ParsedFile> parsed = parsedFile(pathOf(fileName_), presence);
    for (const IniEntry& write : writes) {
        if (parsed && storedAlready(*parsed, write))
            continue;
        // From here on each write checks the file itself: this one may change what the next finds.
        parsed = nullptr;
        WriteString(write.section, write.key, write.value);
    }
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const
{
    Presence presence;
    const std::shared_ptr<ParsedFile> parsed = parsedFile(pathOf(fileName_), presence);
    if (!parsed)
        return {};
    const std::vector<std::string_view>& names = parsed->keyNames(section);
    return {names.begin(), names.end()};
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key)
{
    const std::filesystem::path path = pathOf(fileName_);
    Presence presence;
    const std::shared_ptr<ParsedFile> parsed = parsedFile(path, presence);
    // A deletion that did not happen would bring the entry back at the next start unseen.
    if (presence == Presence::Unreadable)
        throw Exception("Unable to write to " + fileName_);
    if (!parsed || !parsed->holdsKey(section, key))
        return;
    const EditResult result =
        editSettings(path, parsed, [&](std::string_view text, const ini::Index& index, SettingsEncoding encoding) {
            const std::optional<std::string> fileSection = toParserEncoding(section, encoding);
            const std::optional<std::string> fileKey = toParserEncoding(key, encoding);
            if (!fileSection || !fileKey)
                return std::optional<std::string>();
            return ini::withoutKey(text, index, *fileSection, *fileKey, lettersOf(encoding));
        });
    if (!result.ok())
        throw Exception("Unable to write to " + fileName_);
}

std::string settingsFileName()
{
#ifdef _WIN32
    return std::string(".\\") + settingsFileBaseName;
#else
    return std::string("./") + settingsFileBaseName;
#endif
}

TIniFile settingsFile()
{
    return TIniFile(settingsFileName());
}

} // namespace quorvane
