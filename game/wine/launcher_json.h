#pragma once

// The JSON that Heroic writes for its settings (config.json, GamesConfig/*.json), read with
// nlohmann-json.

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::launcher_files {

// Every string value of a member named `key`, at any depth of a JSON text, in the order of the
// text; nothing when the text is no JSON.
std::vector<std::string> jsonStringsNamed(std::string_view json, std::string_view key);

} // namespace quorvane::launcher_files
