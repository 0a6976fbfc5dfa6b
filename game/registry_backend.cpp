/*
 * Joins an open with the access that follows it, for back ends that do not override the combined
 * calls. The access is made only when the open succeeded; otherwise the open's reason goes back in
 * the result.
 */
#include "game/registry_backend.h"

namespace quorvane {

ValueQuery RegistryBackend::createKeyAndQueryValue(RootKey root, const std::string& path, const std::string& name)
{
    RegistryResult opened = createKey(root, path);
    if (!opened)
        return {ValueQuery::Missing, {}, std::move(opened.reason)};
    return queryValue(root, path, name);
}

RegistryResult RegistryBackend::createKeyAndSetValue(RootKey root, const std::string& path, const std::string& name,
                                                     const RegistryValue& value)
{
    RegistryResult opened = createKey(root, path);
    if (!opened)
        return opened;
    return setValue(root, path, name, value);
}

} // namespace quorvane
