/*
 * Keeps a registry file as plain text and answers each question by scanning it again, so there is
 * no parsed tree to hold in step. Edits produce a new text, which take() adopts.
 * valueFromRegExport stands apart and works on exported text instead.
 */
#include "support/registry_file_model.h"

#include "core/text/utf16.h"

namespace quorvane {

using namespace winereg;

std::optional<WineRegistryFile> WineRegistryFile::parse(std::string text)
{
    // Must come before the return below, which moves the text away.
    std::optional<std::string> arch = registryArch(text);
    if (!arch)
        return std::nullopt;
    return WineRegistryFile(std::move(text), std::move(*arch));
}

WineRegistryFile WineRegistryFile::empty(std::string_view relativeTo, std::string_view arch)
{
    return WineRegistryFile(emptyRegistryText(relativeTo, arch), std::string(arch));
}

bool WineRegistryFile::hasKey(std::string_view path) const
{
    const std::u16string key = foldedPath(path);
    // An empty path is the root, which counts as present without a scan.
    return key.empty() || scanForKey(text_, key).exists(key);
}

std::optional<WineValueData> WineRegistryFile::value(std::string_view path, std::string_view name) const
{
    return findValue(text_, foldedPath(path), name);
}

RegistryEdit WineRegistryFile::editKey(std::string_view path, std::int64_t fileTime)
{
    return take(withKey(text_, scanForKey(text_, foldedPath(path)), path, fileTime));
}

RegistryEdit WineRegistryFile::editValue(std::string_view path, std::string_view name, const WineValueData& data,
                                         std::int64_t fileTime)
{
    return take(withValue(text_, scanForKey(text_, foldedPath(path)), path, name, data, fileTime));
}

RegistryEdit WineRegistryFile::take(EditedText edited)
{
    // With any other status the held text stays as it was.
    if (edited.status == RegistryEdit::Changed)
        text_ = std::move(edited.text);
    return edited.status;
}

std::optional<WineValueData> valueFromRegExport(std::string_view text, std::string_view name)
{
    const std::u16string wanted = folded(utf8ToUtf16(name));
    bool inKey = false;
    std::optional<WineValueData> result;
    forEachItemLine(text, 0, [&](const ItemLine& item) {
        if (item.lead() == '[') {
            // A second key line ends the search, so values of later keys are not considered.
            if (inKey)
                return false;
            inKey = true;
        } else if (inKey && item.startsValue()) {
            ParsedValue parsed = parseValueAt(text, item.line);
            // The walk goes on after a match, so the last of two entries with the same name wins.
            if (parsed.isValue && folded(std::move(parsed.name)) == wanted)
                result = std::move(parsed.data);
        }
        return true;
    });
    return result;
}

} // namespace quorvane
