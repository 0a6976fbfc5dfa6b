#pragma once

// The YAML that Lutris writes for a game and its runners, and Bottles for a bottle, read with
// yaml-cpp.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::launcher_files {

// The largest configuration read (a Lutris game's or runner's, a bottle's). The launchers write a
// few kilobytes; yaml-cpp takes over a
// hundred bytes of memory for each byte of a long list, so a bigger text is not parsed.
inline constexpr std::size_t kLargestLauncherYaml = 256 << 10;

// Keys from the top mapping down to a value: {"wine", "version"}.
using YamlKeys = std::initializer_list<const char*>;

// The scalar at each of `paths`, in their order: nothing where a key is missing, the value is no
// scalar or is null; nothing at all when the text is no YAML, is larger than kLargestLauncherYaml
// or nested too deep.
std::vector<std::optional<std::string>> yamlScalarsAt(std::string_view yaml, std::initializer_list<YamlKeys> paths);

} // namespace quorvane::launcher_files
