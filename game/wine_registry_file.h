#pragma once

#include "game/registry_backend.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvane {

// A value as Wine holds it: the type and the raw data, strings as UTF-16LE with their NUL.
struct WineValueData {
    std::uint32_t type = RegType::None;
    std::string bytes;

    bool operator==(const WineValueData&) const = default;
};

std::string utf8ToUtf16le(std::string_view utf8);
// Stops at the first NUL code unit; an odd last byte is dropped.
std::string utf16leToUtf8(std::string_view utf16);

// REG_SZ / REG_EXPAND_SZ become UTF-8 text up to the first NUL; everything else stays raw.
RegistryValue toRegistryValue(const WineValueData& data);
WineValueData toWineValueData(const RegistryValue& value);

// Times of a registry key: Wine stores the FILETIME (100 ns since 1601) and the Unix seconds.
std::int64_t fileTimeNow();

// One registry file of a Wine prefix (system.reg or user.reg), edited as text: every line that an
// edit does not touch is kept byte for byte, and what is written looks as Wine itself writes it.
// Key paths are relative to the file's root, parts separated by single backslashes; key and value
// names match without regard to letter case.
class WineRegistryFile {
public:
    // Nothing when the text is not a registry file that Wine would load.
    static std::optional<WineRegistryFile> parse(std::string_view text);
    // An empty file. `relativeTo` as Wine names the branch ("REGISTRY\\Machine"); `arch` is
    // "win32", "win64" or empty for no #arch line.
    static WineRegistryFile empty(std::string_view relativeTo, std::string_view arch);

    // The #arch option: "win32", "win64", or empty when the file has none.
    const std::string& arch() const { return arch_; }

    bool hasKey(std::string_view path) const;
    std::optional<WineValueData> value(std::string_view path, std::string_view name) const;

    // Both return whether the text changed. A new key gets its own section; setting a value
    // creates its key and updates the key's time.
    bool addKey(std::string_view path, std::int64_t fileTime);
    bool setValue(std::string_view path, std::string_view name, const WineValueData& data,
                  std::int64_t fileTime);

    std::string text() const;

private:
    struct Line {
        std::string text;
        std::string eol;
    };
    struct Section {
        std::size_t header = 0;
        std::size_t end = 0; // one past its last line
        std::u16string path; // folded
    };
    struct ValueSpan {
        std::size_t first = 0;
        std::size_t count = 0;
        std::u16string name; // folded
    };

    WineRegistryFile() = default;
    bool index();
    const Section* findSection(const std::u16string& folded) const;
    std::vector<ValueSpan> valuesOf(const Section& section) const;
    std::size_t insertSection(std::string_view path, const std::u16string& folded, std::int64_t fileTime);
    void touch(const Section& section, std::int64_t fileTime);

    std::vector<Line> lines_;
    std::vector<Section> sections_;
    std::unordered_map<std::u16string, std::size_t> lastSection_;
    std::string arch_;
};

// The text lines (without line ends) that Wine writes for a value, as in its registry files.
std::vector<std::string> wineValueLines(std::u16string_view name, const WineValueData& data);

// Finds a value in the first key of a `reg export` file (already converted to UTF-8); nothing when
// the key holds no such value.
std::optional<WineValueData> valueFromRegExport(std::string_view text, std::string_view name);

} // namespace quorvane
