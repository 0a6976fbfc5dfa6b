#pragma once

#include "game/registry_backend.h"

#include <memory>

namespace quorvane {

// The registry of this platform: the native one on Windows, the Wine prefix's files elsewhere.
std::unique_ptr<RegistryBackend> makeSystemRegistry();

} // namespace quorvane
