/*
 * Two whole-file helpers over readFile and editFile, each reducing a detailed status to a plain
 * answer: anything but Read gives no content, and anything but Written counts as not replaced.
 */
#include "support/atomic_file.h"

#include "core/files/file_edit.h"
#include "core/files/file_stamp.h"

namespace quorvane {

std::optional<std::string> readWholeFile(const std::filesystem::path& path)
{
    FileSnapshot file;
    if (readFile(path, file) != ReadStatus::Read)
        return std::nullopt;
    return std::move(file.content);
}

bool replaceFileAtomically(const std::filesystem::path& path, std::string_view content)
{
    const EditResult result = editFile(
        path, [&](std::optional<std::string_view>) { return std::optional<std::string>(content); },
        WritePolicy::InPlaceWhenLinked);
    return result.status == EditStatus::Written;
}

} // namespace quorvane
