/*
 * Turns each registry call into one helper request, and the codes in the reply into a result. A
 * missing reply fails with a reason, a write or open that the reply reports as failed has none.
 * The object holds only the prefix, so its calls need no order among themselves.
 */
#include "game/wine/wine_server_registry.h"

#include "game/wine/helper/wine_helper.h"

namespace quorvane {

namespace {

constexpr std::uint32_t kFileNotFound = 2;

// A helper that gave no reply tells nothing about the registry: the failure, never "no value".
std::string whyNoReply(const HelperOutcome& outcome)
{
    return outcome.failure.empty() ? "the helper's reply could not be read" : outcome.failure;
}

} // namespace

WineServerRegistry::WineServerRegistry(std::filesystem::path prefix)
    : prefix_(std::move(prefix))
{
}

RegistryResult WineServerRegistry::createKey(RootKey root, const std::string& path) const
{
    const HelperOutcome outcome = helperOpenKey(prefix_, {root, path});
    if (!outcome.reply)
        return RegistryResult::failure(whyNoReply(outcome));
    return outcome.reply->opened == 0 ? RegistryResult::success() : RegistryResult::failure();
}

RegistryResult WineServerRegistry::setValue(RootKey root, const std::string& path, const std::string& name,
                                            const RegistryValue& value) const
{
    const HelperOutcome outcome = helperWriteValue(prefix_, {root, path}, name, value);
    if (!outcome.reply)
        return RegistryResult::failure(whyNoReply(outcome));
    // Both codes count, as the key may open and the write still fail.
    return outcome.reply->opened == 0 && outcome.reply->status == 0 ? RegistryResult::success()
                                                                    : RegistryResult::failure();
}

ValueQuery WineServerRegistry::queryValue(RootKey root, const std::string& path, const std::string& name) const
{
    return valueQueryOf(helperReadValue(prefix_, {root, path}, name));
}

ValueQuery valueQueryOf(const HelperOutcome& outcome)
{
    if (!outcome.reply)
        return {ValueQuery::Unreadable, {}, whyNoReply(outcome)};
    const HelperReply& reply = *outcome.reply;
    // Tested before the general failure below, because here a nonzero code means an absent value.
    // Opened 0 with status 2 is missing, status 5 is unreadable without a reason, and status 0 is
    // found.
    if (reply.opened != 0 || reply.status == kFileNotFound)
        return {};
    if (reply.status != 0)
        return {ValueQuery::Unreadable, {}, {}};
    return {ValueQuery::Found, reply.value, {}};
}

} // namespace quorvane
