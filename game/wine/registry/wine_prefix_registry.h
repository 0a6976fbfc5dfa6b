#pragma once

#include "game/registry_backend.h"
#include "game/wine/running/wine_context.h"
#include "game/wine/registry/wine_file_registry.h"
#include "game/wine/registry/wine_server_registry.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorvane {

// The registry of a Wine prefix as a 32-bit program sees it, reached the way Wine allows at the
// moment of each access. While a Wine server runs for the prefix it holds the registry and would
// overwrite an outside edit of the files, so every access then goes through it
// (WineServerRegistry); otherwise the files are edited directly (WineFileRegistry), and a server
// that appeared during a file write gets the change as well. A folder without system.reg is no
// prefix: nothing is written to it or made in it; a prefix's missing user.reg is made, as Wine does.
class WinePrefixRegistry : public RegistryBackend {
public:
    explicit WinePrefixRegistry(WineContext& wine);
    // With a context of its own for the folder, whose helper is looked for in `helperFolders`.
    explicit WinePrefixRegistry(const std::filesystem::path& folder,
                                std::vector<std::filesystem::path> helperFolders = defaultHelperFolders());

    RegistryResult createKey(RootKey root, const std::string& path) override;
    ValueQuery queryValue(RootKey root, const std::string& path, const std::string& name) override;
    RegistryResult setValue(RootKey root, const std::string& path, const std::string& name,
                            const RegistryValue& value) override;
    // Through a server, one helper run opens the key and reads or writes the value.
    ValueQuery createKeyAndQueryValue(RootKey root, const std::string& path, const std::string& name) override;
    RegistryResult createKeyAndSetValue(RootKey root, const std::string& path, const std::string& name,
                                        const RegistryValue& value) override;
    // The read as a plan made by the caller routes it (Run plans the whole click first).
    ValueQuery createKeyAndQueryValue(const WinePlan& plan, RootKey root, const std::string& path,
                                      const std::string& name);

    WineContext& wine() { return wine_; }

    const std::filesystem::path& prefix() const { return wine_.prefix.folder; }
    std::filesystem::path fileOf(RootKey root) const { return files_.fileOf(root); }
    // The key path inside the root's file where the 32-bit view finds `path`.
    std::string filePath(RootKey root, const std::string& path) const;

private:
    enum class Route { Server, Files, NoPrefix };
    static Route route(const WinePlan& plan);
    // The file edits, each given to a server that started while the file was written.
    RegistryResult createKeyInFile(RootKey root, const std::string& path);
    RegistryResult setValueInFile(RootKey root, const std::string& path, const std::string& name,
                                  const RegistryValue& value);

    std::unique_ptr<WineContext> ownContext_;
    WineContext& wine_;
    WineFileRegistry files_;
    WineServerRegistry server_;
};

} // namespace quorvane
