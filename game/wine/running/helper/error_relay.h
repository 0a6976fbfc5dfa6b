#pragma once

#include <string_view>

namespace quorvane {

// Passes bytes on to our standard error without ever making the caller wait: they join a queue of
// at most 64 KiB that one thread of the process writes out. When nobody reads our standard error
// the queue fills, and then lines are dropped, never the caller held. Without a thread to spare,
// everything is dropped.
void passOnToStandardError(std::string_view bytes);

} // namespace quorvane
