#pragma once

#include "game/registry_backend.h"
#include "game/wine/registry/regfile/wine_registry_scan.h"
#include "game/wine/registry/regfile/wine_registry_file.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvane {

// The registry files of a Wine prefix, read and rewritten directly while no Wine server holds
// them: HKCU is <prefix>/user.reg, HKLM <prefix>/system.reg; in a win64 prefix a 32-bit program's
// HKLM\Software\X lives under Software\Wow6432Node\X. A change is written atomically under a lock,
// keeping every line that it does not touch; a file that Wine would not load is never rewritten.
class WineFileRegistry {
public:
    explicit WineFileRegistry(std::filesystem::path prefix);

    // Failed: refused (a key or value Wine's files cannot hold, a file Wine would not load);
    // Unwritable: the file could not be read or written.
    enum class Change { Failed, Unwritable, None, Written };

    // Adds the key (and the file, when missing) unless it exists.
    Change createKey(RootKey root, const std::string& path);
    // Only into an existing key, as with the native registry.
    Change setValue(RootKey root, const std::string& path, const std::string& name, const RegistryValue& value);
    ValueQuery queryValue(RootKey root, const std::string& path, const std::string& name) const;

    const std::filesystem::path& prefix() const { return prefix_; }
    std::filesystem::path fileOf(RootKey root) const;

private:
    // An edit of the key's text in the root's file (made new when missing), under a lock and
    // checked against changes by others just before the file is replaced.
    using KeyEdit =
        std::function<EditedText(std::string_view text, const winereg::KeyScan& scan, const std::string& key)>;
    Change editInFile(RootKey root, const std::string& path, const KeyEdit& edit);
    winereg::KeyScan scanOf(const std::filesystem::path& file, std::string_view text, const std::u16string& key) const;

    std::filesystem::path prefix_;
    // The registry file last read or written here, with the scan of one key in it, so that a
    // handler's open and its read or write read and scan the file once. Used only while the
    // file's stamp (identity, size, times) shows it unchanged.
    struct ScannedFile;
    mutable std::shared_ptr<ScannedFile> scanned_;
};

} // namespace quorvane
