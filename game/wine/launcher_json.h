#pragma once

// The JSON that Heroic writes for its settings (config.json, GamesConfig/*.json), read with
// nlohmann-json.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::launcher_files {

// The largest settings file read.
inline constexpr std::size_t kLargestLauncherJson = 16 << 20;

// Every string value of a member named `key`, at any depth of a JSON text, in the order of the
// text; nothing when the text is no JSON.
std::vector<std::string> jsonStringsNamed(std::string_view json, std::string_view key);

} // namespace quorvane::launcher_files
