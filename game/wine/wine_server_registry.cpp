#include "game/wine/wine_server_registry.h"

#include "game/wine/helper/wine_helper.h"

#include <optional>

namespace quorvane {

WineServerRegistry::WineServerRegistry(std::filesystem::path prefix)
    : prefix_(std::move(prefix))
{
}

RegistryResult WineServerRegistry::createKey(RootKey root, const std::string& path) const
{
    const std::optional<HelperReply> reply = helperOpenKey(prefix_, {root, path});
    return reply && reply->opened == 0 ? RegistryResult::success() : RegistryResult::failure();
}

RegistryResult WineServerRegistry::setValue(RootKey root, const std::string& path, const std::string& name,
                                            const RegistryValue& value) const
{
    const std::optional<HelperReply> reply = helperWriteValue(prefix_, {root, path}, name, value);
    return reply && reply->opened == 0 && reply->status == 0 ? RegistryResult::success() : RegistryResult::failure();
}

ValueQuery WineServerRegistry::queryValue(RootKey root, const std::string& path, const std::string& name) const
{
    constexpr std::uint32_t kFileNotFound = 2;
    const std::optional<HelperReply> reply = helperReadValue(prefix_, {root, path}, name);
    if (!reply || reply->opened != 0 || reply->status == kFileNotFound)
        return {};
    if (reply->status != 0)
        return {ValueQuery::Unreadable, {}, {}};
    return {ValueQuery::Found, reply->value, {}};
}

} // namespace quorvane
