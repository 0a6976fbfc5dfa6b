#include "game/wine/wine_prefix_registry.h"

#include "game/wine/wine_prefix.h"
#include "game/wine/wine_server.h"

namespace quorvane {

WinePrefixRegistry::WinePrefixRegistry(const std::filesystem::path& prefix)
    : files_(prefix)
    , server_(prefix)
{
}

bool WinePrefixRegistry::serverRunning() const
{
    // A server may run for a folder that is no prefix (started there by hand): Wine started
    // through it would make a whole new prefix there. Such a folder is read as files, which
    // hold nothing, and written to not at all.
    return isWinePrefix(files_.prefix()) && wineServerRunning(files_.prefix());
}

RegistryResult WinePrefixRegistry::createKey(RootKey root, const std::string& path)
{
    if (serverRunning())
        return server_.createKey(root, path);
    return createKeyInFile(root, path);
}

ValueQuery WinePrefixRegistry::queryValue(RootKey root, const std::string& path, const std::string& name)
{
    if (serverRunning())
        return server_.queryValue(root, path, name);
    return files_.queryValue(root, path, name);
}

RegistryResult WinePrefixRegistry::setValue(RootKey root, const std::string& path, const std::string& name,
                                            const RegistryValue& value)
{
    if (serverRunning())
        return server_.setValue(root, path, name, value);
    return setValueInFile(root, path, name, value);
}

ValueQuery WinePrefixRegistry::createKeyAndQueryValue(RootKey root, const std::string& path, const std::string& name)
{
    if (serverRunning())
        return server_.queryValue(root, path, name);
    RegistryResult opened = createKeyInFile(root, path);
    if (!opened)
        return {ValueQuery::Missing, {}, std::move(opened.reason)};
    return queryValue(root, path, name);
}

RegistryResult WinePrefixRegistry::createKeyAndSetValue(RootKey root, const std::string& path, const std::string& name,
                                                        const RegistryValue& value)
{
    if (serverRunning())
        return server_.setValue(root, path, name, value);
    RegistryResult opened = createKeyInFile(root, path);
    if (!opened)
        return opened;
    return setValue(root, path, name, value);
}

// A server that started between our check and the file's replacement may have loaded the old
// file and would write it back at its next save: it gets the change too. Without a write it holds
// what we found.
RegistryResult WinePrefixRegistry::createKeyInFile(RootKey root, const std::string& path)
{
    // A folder without system.reg is no prefix: Wine would take what we made there as the start of
    // a new one.
    if (!isWinePrefix(files_.prefix()))
        return RegistryResult::failure(notAWinePrefixMessage(files_.prefix()));
    const WineFileRegistry::Change created = files_.createKey(root, path);
    if (created == WineFileRegistry::Change::Written && serverRunning())
        return server_.createKey(root, path);
    return created == WineFileRegistry::Change::Failed ? RegistryResult::failure() : RegistryResult::success();
}

RegistryResult WinePrefixRegistry::setValueInFile(RootKey root, const std::string& path, const std::string& name,
                                                  const RegistryValue& value)
{
    if (!isWinePrefix(files_.prefix()))
        return RegistryResult::failure(notAWinePrefixMessage(files_.prefix()));
    const WineFileRegistry::Change written = files_.setValue(root, path, name, value);
    if (written == WineFileRegistry::Change::Written && serverRunning())
        return server_.setValue(root, path, name, value);
    return written == WineFileRegistry::Change::Failed ? RegistryResult::failure() : RegistryResult::success();
}

} // namespace quorvane
