/*
 * Makes the system registry a Win32Registry without a base key, so paths start at the root.
 */
#include "game/system_registry.h"

#include "game/win32/win32_registry.h"

namespace quorvane {

std::unique_ptr<RegistryBackend> makeSystemRegistry()
{
    return std::make_unique<Win32Registry>();
}

} // namespace quorvane
