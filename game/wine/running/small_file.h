#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvane {

// The bytes of a small file that may vanish while it is read: the files of /proc (a process that
// ends between the open and the read is simply gone) and the files Wine keeps beside a prefix.
// Opened without blocking (a FIFO would wait for a writer for good) and read up to `most` bytes.
// Nothing when it cannot be opened, is no regular file, or a read fails; never throws.
std::optional<std::string> readSmallFile(const std::filesystem::path& file, std::size_t most);
// The same for a file already open, read from where it stands.
std::optional<std::string> readSmallFile(int fd, std::size_t most);

} // namespace quorvane
