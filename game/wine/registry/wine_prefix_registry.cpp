/*
 * Routes each read or write of a prefix's registry to the running Wine server or to the prefix's
 * files. An access takes one plan, turns it into a route and hands the same plan on to the server
 * side, so that the choice and the exchange rest on one view of the prefix. File writes end with a
 * second look for a server, because one may have started since the plan was made. Callers get one
 * kind of result either way, with the file's outcome translated first.
 */
#include "game/wine/registry/wine_prefix_registry.h"

#include "game/wine/running/wine_server.h"

namespace quorvane {

// The context is borrowed and must outlive this object; ownContext_ stays null.
WinePrefixRegistry::WinePrefixRegistry(WineContext& wine)
    : wine_(wine)
    , files_(wine.prefix.folder)
    , server_(wine)
{
}

namespace {

// None counts as success as much as Written: the file needed no change. The file's name goes into
// the message only for Unwritable; a refused change fails without a reason.
RegistryResult resultOf(WineFileRegistry::Change change, const std::filesystem::path& file)
{
    switch (change) {
    case WineFileRegistry::Change::Failed:
        return RegistryResult::failure();
    case WineFileRegistry::Change::Unwritable:
        // As the settings file says it.
        return RegistryResult::failure("Unable to write to " + file.string());
    case WineFileRegistry::Change::None:
    case WineFileRegistry::Change::Written:
        break;
    }
    return RegistryResult::success();
}

// The helper folders are set before the context is handed out, so that they are in place when the
// members built from it first use it.
std::unique_ptr<WineContext> contextOf(const std::filesystem::path& folder,
                                       std::vector<std::filesystem::path> helperFolders)
{
    auto context = std::make_unique<WineContext>(folder);
    context->helper.folders = std::move(helperFolders);
    return context;
}

} // namespace

// Members are built in the order of their declaration: ownContext_ comes first in the class
// because wine_ and server_ refer to what it holds. Moving it below them would bind them to a null
// pointer's target.
WinePrefixRegistry::WinePrefixRegistry(const std::filesystem::path& folder,
                                       std::vector<std::filesystem::path> helperFolders)
    : ownContext_(contextOf(folder, std::move(helperFolders)))
    , wine_(*ownContext_)
    , files_(folder)
    , server_(*ownContext_)
{
}

std::string WinePrefixRegistry::filePath(RootKey root, const std::string& path) const
{
    return wine_.prefix.keyOf32BitView(root, path);
}

// A server may run for a folder that is no prefix (started there by hand): Wine started through it
// would make a whole new prefix there.
WinePrefixRegistry::Route WinePrefixRegistry::route(const WinePlan& plan)
{
    // Tested before serverRunning, so a server running for a folder that is no prefix still gives
    // NoPrefix.
    if (!plan.isPrefix)
        return Route::NoPrefix;
    return plan.serverRunning ? Route::Server : Route::Files;
}

RegistryResult WinePrefixRegistry::createKey(RootKey root, const std::string& path)
{
    const WinePlan plan = wine_.plan();
    switch (route(plan)) {
    case Route::Server:
        return server_.createKey(plan, root, path);
    case Route::Files:
        return createKeyInFile(root, path);
    case Route::NoPrefix:
        break;
    }
    return RegistryResult::failure(notAWinePrefixMessage(prefix()));
}

ValueQuery WinePrefixRegistry::queryValue(RootKey root, const std::string& path, const std::string& name)
{
    const WinePlan plan = wine_.plan();
    // A folder that is no prefix holds no value.
    return route(plan) == Route::Server ? server_.queryValue(plan, root, path, name)
                                        : files_.queryValue(root, path, name);
}

RegistryResult WinePrefixRegistry::setValue(RootKey root, const std::string& path, const std::string& name,
                                            const RegistryValue& value)
{
    const WinePlan plan = wine_.plan();
    switch (route(plan)) {
    case Route::Server:
        return server_.setValue(plan, root, path, name, value);
    case Route::Files:
        return setValueInFile(root, path, name, value);
    case Route::NoPrefix:
        break;
    }
    return RegistryResult::failure(notAWinePrefixMessage(prefix()));
}

ValueQuery WinePrefixRegistry::createKeyAndQueryValue(RootKey root, const std::string& path, const std::string& name)
{
    // Makes a plan now; a caller that already has one uses the other overload, so that its later
    // steps follow the same plan.
    return createKeyAndQueryValue(wine_.plan(), root, path, name);
}

ValueQuery WinePrefixRegistry::createKeyAndQueryValue(const WinePlan& plan, RootKey root, const std::string& path,
                                                      const std::string& name)
{
    switch (route(plan)) {
    case Route::Server:
        // No separate createKey here: the helper's read opens the key and creates it when missing.
        return server_.queryValue(plan, root, path, name);
    case Route::Files:
        // A key that could not be made reads as Missing, but with the failure's reason, which sets
        // it apart from a value that is simply not there.
        if (RegistryResult opened = createKeyInFile(root, path); !opened)
            return {ValueQuery::Missing, {}, std::move(opened.reason)};
        return files_.queryValue(root, path, name);
    case Route::NoPrefix:
        break;
    }
    return {ValueQuery::Missing, {}, notAWinePrefixMessage(prefix())};
}

RegistryResult WinePrefixRegistry::createKeyAndSetValue(RootKey root, const std::string& path, const std::string& name,
                                                        const RegistryValue& value)
{
    const WinePlan plan = wine_.plan();
    switch (route(plan)) {
    case Route::Server:
        return server_.setValue(plan, root, path, name, value);
    case Route::Files:
        // The file's setValue writes only into an existing key, so the key comes first. Should a
        // server start between the two steps, the second still reaches it, and its helper opens
        // the key again by itself.
        if (RegistryResult opened = createKeyInFile(root, path); !opened)
            return opened;
        return setValueInFile(root, path, name, value);
    case Route::NoPrefix:
        break;
    }
    return RegistryResult::failure(notAWinePrefixMessage(prefix()));
}

// A server that started during a file write may have loaded the old file and would write it back
// at its next save: it gets the change too, as a new plan finds it.
RegistryResult WinePrefixRegistry::createKeyInFile(RootKey root, const std::string& path)
{
    const WineFileRegistry::Change created = files_.createKey(root, path);
    // Only Written needs passing on; after None the server has loaded the same content. The plan
    // is made anew because the earlier one found no server, and the server's result then replaces
    // that of the file.
    if (created == WineFileRegistry::Change::Written && wineServerRunning(prefix()))
        return server_.createKey(wine_.plan(), root, path);
    return resultOf(created, files_.fileOf(root));
}

RegistryResult WinePrefixRegistry::setValueInFile(RootKey root, const std::string& path, const std::string& name,
                                                  const RegistryValue& value)
{
    const WineFileRegistry::Change written = files_.setValue(root, path, name, value);
    if (written == WineFileRegistry::Change::Written && wineServerRunning(prefix()))
        return server_.setValue(wine_.plan(), root, path, name, value);
    return resultOf(written, files_.fileOf(root));
}

} // namespace quorvane
