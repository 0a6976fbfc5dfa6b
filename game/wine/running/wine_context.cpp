#include "game/wine/running/wine_context.h"

namespace quorvane {

WineContext::WineContext(WinePrefix winePrefix)
    : prefix(std::move(winePrefix))
{
}

WineContext::WineContext(const std::filesystem::path& folder)
    : prefix(WinePrefix::at(folder))
{
}

WinePlan WineContext::plan(WineUse use)
{
    // The player may have booted the folder since we first looked.
    if (!prefix.isPrefix && isWinePrefix(prefix.folder)) {
        WinePrefix now = WinePrefix::at(prefix.folder);
        now.wine = std::move(prefix.wine);
        prefix = std::move(now);
    }
    WinePlan planned = planWine(prefix, helper.folders, allowedWine_, use);
    // A registry click without a server starts no Wine: the launcher's files wait for one that may.
    if (recordedWine && (use == WineUse::Run || planned.serverRunning)) {
        prefix.wine = recordedWine();
        recordedWine = nullptr;
        planned = planWine(prefix, helper.folders, allowedWine_, use);
    }
    return planned;
}

HelperOutcome WineContext::exchange(const WinePlan& plan, std::string_view request)
{
    if (plan.question)
        return {std::nullopt, plan.declined()};
    return helper.exchange(plan.registryLaunch, request);
}

HelperOutcome WineContext::exchangeAsPlayer(const WinePlan& plan, std::string_view request)
{
    if (plan.question)
        return {std::nullopt, plan.declined()};
    return helper.exchangeOnce(plan.playerLaunch, request);
}

void WineContext::allow(WinePlan& plan)
{
    allowedWine_ = plan.playerLaunch.wine.program;
    plan.question.reset();
}

} // namespace quorvane
