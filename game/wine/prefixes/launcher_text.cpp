/*
 * Splits two small text files into lines and picks out what they tell of a Wine. Both parsers
 * refuse a text with a NUL byte and return copies, so their results outlive the caller's buffer.
 */
#include "game/wine/prefixes/launcher_text.h"

#include <algorithm>

namespace quorvane::launcher_files {

namespace {

std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    // With <= a text that is empty or ends in a newline gives a last empty line: "a\n" gives "a"
    // and "".
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

} // namespace

std::optional<std::vector<std::string>> playOnLinuxValues(std::string_view cfg, std::string_view key)
{
    if (cfg.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::vector<std::string> values;
    const std::string start = std::string(key) + "=";
    for (const std::string_view line : linesOf(cfg))
        if (line.starts_with(start))
            values.emplace_back(line.substr(start.size()));
    return values;
}

std::optional<ProtonBuild> protonOfConfigInfo(std::string_view configInfo)
{
    if (configInfo.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::vector<std::string_view> lines = linesOf(configInfo);
    if (lines.size() < 2 || !lines[1].starts_with('/'))
        return std::nullopt;
    for (const std::string_view files : {"files", "dist"}) {
        const std::string tail = "/" + std::string(files) + "/share/fonts/";
        // The strict size test keeps the folder from being empty: "/b/files/share/fonts/" gives
        // "/b" and "/b/files/bin/wine".
        if (lines[1].size() > tail.size() && lines[1].ends_with(tail)) {
            const std::filesystem::path folder(lines[1].substr(0, lines[1].size() - tail.size()));
            return ProtonBuild{folder, folder / files / "bin/wine"};
        }
    }
    return std::nullopt;
}

} // namespace quorvane::launcher_files
