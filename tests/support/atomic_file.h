#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The whole content of a file, or nothing when it is missing or cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Replaces the file with `content` so that no reader ever sees half a file: the bytes go to a
// temporary file in the same folder, which is flushed and then renamed over the old one. An
// existing file keeps its permissions. On failure the old file is left exactly as it was and
// the temporary file is removed; the result says whether the replacement happened.
// This is editFile() (core/file_edit.h) with the WineRegistry policy and an edit that ignores
// the current content; use editFile() where the new content depends on the old.
bool replaceFileAtomically(const std::filesystem::path& path, std::string_view content);

} // namespace quorvane
