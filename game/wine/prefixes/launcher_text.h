#pragma once

// The plain-text files that name a prefix's Wine: PlayOnLinux's playonlinux.cfg and the
// config_info that Proton writes beside a Steam game's prefix.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::launcher_files {

// The largest playonlinux.cfg or config_info read: each holds a few lines.
inline constexpr std::size_t kLargestLauncherText = 1 << 20;

// The values of the lines "KEY=value" of a playonlinux.cfg, in their order, as PlayOnLinux
// reads them (grep "^KEY=" | cut -d= -f2-); nothing when the text holds a NUL byte, which grep
// takes for a binary file.
std::optional<std::vector<std::string>> playOnLinuxValues(std::string_view cfg, std::string_view key);

struct ProtonBuild {
    std::filesystem::path folder; // "/…/steamapps/common/Proton 8.0"
    std::filesystem::path wine;   // its files/bin/wine, or dist/bin/wine of older builds
};

// The Proton build that last set up the prefix, from its config_info: the second line is that
// build's fonts folder, "<build>/files/share/fonts/" ("dist/" before Proton 9). Nothing when the
// line is missing, relative or of another shape.
std::optional<ProtonBuild> protonOfConfigInfo(std::string_view configInfo);

} // namespace quorvane::launcher_files
