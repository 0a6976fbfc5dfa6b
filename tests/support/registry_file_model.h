#pragma once

#include "game/wine/registry/regfile/wine_registry_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// A whole registry file in memory, for callers that make several edits.
class WineRegistryFile {
public:
    // Nothing when the text is not a registry file that Wine would load.
    static std::optional<WineRegistryFile> parse(std::string text);
    static WineRegistryFile empty(std::string_view relativeTo, std::string_view arch);

    // The #arch option: "win32", "win64", or empty when the file has none.
    const std::string& arch() const { return arch_; }

    bool hasKey(std::string_view path) const;
    std::optional<WineValueData> value(std::string_view path, std::string_view name) const;

    RegistryEdit editKey(std::string_view path, std::int64_t fileTime);
    RegistryEdit editValue(std::string_view path, std::string_view name, const WineValueData& data,
                           std::int64_t fileTime);
    // Whether the text changed.
    bool addKey(std::string_view path, std::int64_t fileTime)
    {
        return editKey(path, fileTime) == RegistryEdit::Changed;
    }
    bool setValue(std::string_view path, std::string_view name, const WineValueData& data, std::int64_t fileTime)
    {
        return editValue(path, name, data, fileTime) == RegistryEdit::Changed;
    }

    const std::string& text() const { return text_; }

private:
    WineRegistryFile(std::string text, std::string arch)
        : text_(std::move(text))
        , arch_(std::move(arch))
    {
    }
    RegistryEdit take(EditedText edited);

    std::string text_;
    std::string arch_;
};

// Finds a value in the first key of a `reg export` file (already converted to UTF-8); nothing when
// the key holds no such value.
std::optional<WineValueData> valueFromRegExport(std::string_view text, std::string_view name);

} // namespace quorvane
