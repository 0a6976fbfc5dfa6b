#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvane::bench {

// Runs a Wine program in the prefix quietly (no debug output, no display, no Mono or Gecko
// installer) and gives its exit status, -1 when it did not end normally.
int runInPrefix(const std::vector<std::string>& arguments, const std::filesystem::path& prefix);

// The booted prefix the registry benchmarks use: $QUORVANE_BENCH_PREFIX, else ./bench-prefix,
// booted with wineboot at the first call (about a minute).
const std::filesystem::path& bootedPrefix();

} // namespace quorvane::bench
