/*
 * Builds the registry backend over whichever prefix winePrefix() gives at the time of the call.
 */
#include "game/system_registry.h"

#include "game/wine/wine_prefix.h"
#include "game/wine/wine_prefix_registry.h"

namespace quorvane {

std::unique_ptr<RegistryBackend> makeSystemRegistry()
{
    return std::make_unique<WinePrefixRegistry>(winePrefix());
}

} // namespace quorvane
