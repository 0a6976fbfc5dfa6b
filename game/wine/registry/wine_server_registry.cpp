#include "game/wine/registry/wine_server_registry.h"

#include "game/wine/running/game_start_wine.h"

namespace quorvane {

namespace {

constexpr std::uint32_t kFileNotFound = 2;

// A helper that gave no reply tells nothing about the registry: the failure, never "no value".
std::string whyNoReply(const HelperOutcome& outcome)
{
    return outcome.failure.empty() ? "the helper's reply could not be read" : outcome.failure;
}

// What a helper's read found: a missing key or value is Missing, a helper without a reply makes
// the read Unreadable with its reason.
ValueQuery valueQueryOf(const HelperOutcome& outcome)
{
    if (!outcome.reply)
        return {ValueQuery::Unreadable, {}, whyNoReply(outcome)};
    const HelperReply& reply = *outcome.reply;
    if (reply.keyStatus != 0 || reply.result == kFileNotFound)
        return {};
    if (reply.result != 0)
        return {ValueQuery::Unreadable, {}, {}};
    return {ValueQuery::Found, reply.value, {}};
}

bool holdsText(const ValueQuery& query)
{
    return query.status == ValueQuery::Found
           && (query.value.type == RegType::Sz || query.value.type == RegType::ExpandSz);
}

} // namespace

WineServerRegistry::WineServerRegistry(WineContext& wine)
    : wine_(wine)
{
}

RegistryResult WineServerRegistry::createKey(RootKey root, const std::string& path)
{
    const HelperOutcome outcome = wine_.exchange(openKeyRequest({root, path}));
    if (!outcome.reply)
        return RegistryResult::failure(whyNoReply(outcome));
    return outcome.reply->keyStatus == 0 ? RegistryResult::success() : RegistryResult::failure();
}

RegistryResult WineServerRegistry::setValue(RootKey root, const std::string& path, const std::string& name,
                                            const RegistryValue& value)
{
    const HelperOutcome outcome = wine_.exchange(writeValueRequest({root, path}, name, value));
    if (!outcome.reply)
        return RegistryResult::failure(whyNoReply(outcome));
    return outcome.reply->keyStatus == 0 && outcome.reply->result == 0 ? RegistryResult::success()
                                                                       : RegistryResult::failure();
}

ValueQuery WineServerRegistry::queryValue(RootKey root, const std::string& path, const std::string& name)
{
    return valueQueryOf(wine_.exchange(readValueRequest({root, path}, name)));
}

CommandLineQuery WineServerRegistry::queryCommandLine(RootKey root, const std::string& path, const std::string& name)
{
    const WineHelper::DeadlineScope oneClick(wine_.helper);
    const HelperOutcome together = wine_.exchangeAsPlayer(readAndRunRequest({root, path}, name));
    if (together.reply || together.helperRan || together.timedOut)
        return {valueQueryOf(together), true, {}};
    CommandLineQuery read{queryValue(root, path, name), true, {}};
    if (holdsText(read.query))
        read.startFailure = startCommandLineInPrefix(read.query.value.data, wine_);
    return read;
}

} // namespace quorvane
