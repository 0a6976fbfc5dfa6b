#pragma once

// The JSON that Heroic writes for its settings (config.json, GamesConfig/*.json), read with
// nlohmann-json.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::launcher_files {

// The largest settings file read.
inline constexpr std::size_t kLargestLauncherJson = 16 << 20;

// Every string value of a member named `key`, at any depth of a JSON text, in the order of the
// text; nothing when the text is no JSON.
std::vector<std::string> jsonStringsNamed(std::string_view json, std::string_view key);

// The string value at each of `paths` (member names from the top object down), in their order; of
// members named twice, the last, as JavaScript reads them. Nothing where there is none, and
// nothing at all when the text is no JSON.
std::vector<std::optional<std::string>> jsonStringsAt(std::string_view json,
                                                      const std::vector<std::vector<std::string>>& paths);

} // namespace quorvane::launcher_files
