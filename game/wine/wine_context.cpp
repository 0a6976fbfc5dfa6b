/*
 * Binds a prefix to its helper. Both exchanges build their launch anew from the prefix and the
 * helper's folders, so folders set after construction count from the next request.
 */
#include "game/wine/wine_context.h"

namespace quorvane {

WineContext::WineContext(WinePrefix winePrefix)
    : prefix(std::move(winePrefix))
{
}

WineContext::WineContext(const std::filesystem::path& folder)
    : prefix(WinePrefix::at(folder))
{
}

HelperOutcome WineContext::exchange(std::string_view request)
{
    return helper.exchange(helperLaunch(prefix, helper.folders, false), request);
}

HelperOutcome WineContext::exchangeAsPlayer(std::string_view request)
{
    return helper.exchangeOnce(helperLaunch(prefix, helper.folders, true), request);
}

} // namespace quorvane
