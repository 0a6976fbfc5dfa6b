/*
 * Turns registry calls into requests to the helper and the helper's replies into results. Each
 * call is a single exchange under the caller's plan, and nothing is kept between calls but the
 * borrowed context. A reply carries two codes, one for opening the key and one for the access to
 * the value, and both count wherever a value is involved.
 */
#include "game/wine/registry/wine_server_registry.h"

#include "game/wine/running/helper/helper_codec.h"

namespace quorvane {

namespace {

constexpr std::uint32_t kFileNotFound = 2;

// A helper that gave no reply tells nothing about the registry: the failure, never "no value".
std::string whyNoReply(const HelperOutcome& outcome)
{
    return outcome.failure.empty() ? "the helper's reply could not be read" : outcome.failure;
}

} // namespace

ValueQuery valueQueryOf(const HelperOutcome& outcome)
{
    if (!outcome.reply)
        return {ValueQuery::Unreadable, {}, whyNoReply(outcome)};
    const HelperReply& reply = *outcome.reply;
    // With keyStatus 0, a result of 2 means no such value and 5 falls through to Unreadable below.
    // A key that did not open gives the same answer as a missing value, whatever its code.
    if (reply.keyStatus != 0 || reply.result == kFileNotFound)
        return {};
    // The helper did reply, so there is no failure text to pass on and the reason stays empty.
    if (reply.result != 0)
        return {ValueQuery::Unreadable, {}, {}};
    return {ValueQuery::Found, reply.value, {}};
}

WineServerRegistry::WineServerRegistry(WineContext& wine)
    : wine_(wine)
{
}

RegistryResult WineServerRegistry::createKey(const WinePlan& plan, RootKey root, const std::string& path)
{
    const HelperOutcome outcome = wine_.exchange(plan, openKeyRequest({root, path}));
    if (!outcome.reply)
        return RegistryResult::failure(whyNoReply(outcome));
    return outcome.reply->keyStatus == 0 ? RegistryResult::success() : RegistryResult::failure();
}

RegistryResult WineServerRegistry::setValue(const WinePlan& plan, RootKey root, const std::string& path,
                                            const std::string& name, const RegistryValue& value)
{
    const HelperOutcome outcome = wine_.exchange(plan, writeValueRequest({root, path}, name, value));
    if (!outcome.reply)
        return RegistryResult::failure(whyNoReply(outcome));
    // An opened key is not enough: the write has its own code, and either one failing fails the
    // call.
    return outcome.reply->keyStatus == 0 && outcome.reply->result == 0 ? RegistryResult::success()
                                                                       : RegistryResult::failure();
}

ValueQuery WineServerRegistry::queryValue(const WinePlan& plan, RootKey root, const std::string& path,
                                          const std::string& name)
{
    return valueQueryOf(wine_.exchange(plan, readValueRequest({root, path}, name)));
}

} // namespace quorvane
