#pragma once

// The YAML that Lutris writes for a game, read with yaml-cpp.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::launcher_files {

// The largest game configuration read. Lutris writes a few kilobytes; yaml-cpp takes over a
// hundred bytes of memory for each byte of a long list, so a bigger text is not parsed.
inline constexpr std::size_t kLargestLauncherYaml = 256 << 10;

// The value of "prefix:" in the "game:" mapping of a Lutris game configuration; nothing when it
// has none, or the text is no YAML, is larger than kLargestLauncherYaml or nested too deep.
std::optional<std::string> lutrisGamePrefix(std::string_view yaml);

} // namespace quorvane::launcher_files
