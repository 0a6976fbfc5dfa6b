#pragma once

#include "game/wine/registry/regfile/wine_registry_scan.h"
#include "game/wine/registry/regfile/wine_registry_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// Editing the text of a Wine registry file (system.reg or user.reg): an edit splices the lines
// it changes into the text and keeps every other byte, and what it writes looks as Wine itself
// writes it. Key paths are relative to the file's root, parts separated by single backslashes;
// key and value names match without regard to letter case.
//
// Before an edit is given back, the new text is read back: the key and the value written must
// read as intended, the key's other values as before, and every untouched line must still begin
// a line of its own (a value's hex data may continue onto the next line, so a line written
// after a cut-short value would otherwise be swallowed by it).

enum class RegistryEdit {
    Unchanged, // nothing to do: the text already says so
    Changed,
    Refused, // a name holding a NUL, or a result that did not read back as intended
};

struct EditedText {
    RegistryEdit status = RegistryEdit::Unchanged;
    std::string text;     // the new text when Changed
    winereg::KeyScan key; // the scan of the new text for the key, when Changed
};

// `text` is one that winereg::registryArch accepts; `key` is the scan of `text` for the path.
EditedText withKey(std::string_view text, const winereg::KeyScan& key, std::string_view path, std::int64_t fileTime);
// A value goes into the key's last header; a missing header is added (the key may exist only
// through its subkeys). The key's time is updated. Wine keeps the name as first stored.
EditedText withValue(std::string_view text, const winereg::KeyScan& key, std::string_view path, std::string_view name,
                     const WineValueData& data, std::int64_t fileTime);

// The text of an empty file. `relativeTo` as Wine names the branch ("REGISTRY\\Machine");
// `arch` is "win32", "win64" or empty for no #arch line.
std::string emptyRegistryText(std::string_view relativeTo, std::string_view arch);

} // namespace quorvane
