#pragma once

#include "game/registry_backend.h"
#include "game/wine/helper/wine_helper.h"
#include "game/wine/regfile/wine_registry_file.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvane {

// The registry of a Wine prefix as a 32-bit program sees it. HKCU is <prefix>/user.reg, HKLM
// <prefix>/system.reg; in a win64 prefix HKLM\Software\X lives under Software\Wow6432Node\X.
//
// While a Wine server runs for the prefix it holds the registry and would overwrite an outside
// edit of the files, so every access then goes through it: our helper program inside the prefix
// (wine_helper.h) opens the key with RegCreateKeyEx in the 32-bit view and reads or writes the
// value with Wine's own code, one Wine process per access. Otherwise the files are read and
// rewritten directly, atomically, keeping every line that the change does not touch; a server that
// appears during a file write gets the change as well. A file that Wine would not load is never
// rewritten. A folder without system.reg is no prefix: nothing is written to it or made in it (Wine
// would take what we made as the start of a new prefix); a prefix's missing user.reg is made.
class WinePrefixRegistry : public RegistryBackend {
public:
    explicit WinePrefixRegistry(std::filesystem::path prefix);
    ~WinePrefixRegistry() override;

    RegistryResult createKey(RootKey root, const std::string& path) override;
    ValueQuery queryValue(RootKey root, const std::string& path, const std::string& name) override;
    RegistryResult setValue(RootKey root, const std::string& path, const std::string& name,
                  const RegistryValue& value) override;

    const std::filesystem::path& prefix() const { return prefix_; }
    std::filesystem::path fileOf(RootKey root) const;
    // The key path inside the root's file where the 32-bit view finds `path`.
    std::string filePath(RootKey root, const std::string& path) const;

private:
    static std::string redirected(const std::string& path, const std::string& arch);
    std::string keyInFile(RootKey root, const std::string& path, const std::string& arch) const;
    bool serverRunning() const;
    // An edit of the key's text in the root's file (made new when missing), under a lock and
    // checked against changes by others just before the file is replaced.
    using KeyEdit = std::function<EditedText(std::string_view text, const winereg::KeyScan& scan, const std::string& key)>;
    enum class FileChange { Failed, None, Written };
    FileChange editInFile(RootKey root, const std::string& path, const KeyEdit& edit);
    winereg::KeyScan scanOf(const std::filesystem::path& file, std::string_view text, const std::u16string& key) const;
    FileChange createKeyInFile(RootKey root, const std::string& path);
    ValueQuery queryFile(RootKey root, const std::string& path, const std::string& name) const;
    FileChange setValueInFile(RootKey root, const std::string& path, const std::string& name,
                        const RegistryValue& value);
    bool createKeyThroughServer(RootKey root, const std::string& path) const;
    ValueQuery queryThroughServer(RootKey root, const std::string& path, const std::string& name) const;
    bool setValueThroughServer(RootKey root, const std::string& path, const std::string& name,
                               const RegistryValue& value) const;

    bool takePendingKey(RootKey root, const std::string& path);
    void openPendingKey();

    std::filesystem::path prefix_;
    // The registry file last read or written here, with the scan of one key in it, so that a
    // handler's open and its read or write read and scan the file once. Used only while the
    // file's stamp (identity, size, times) shows it unchanged.
    struct ScannedFile;
    mutable std::shared_ptr<ScannedFile> scanned_;
    std::optional<WineRegistryKey> pendingKey_; // opened with the next access through a server
};

} // namespace quorvane
