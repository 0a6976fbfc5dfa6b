/*
 * Builds a small Wine prefix, writes one value through TRegistry on top of WinePrefixRegistry, and
 * compares snapshots of the folder taken before and after. A snapshot maps each path to what lstat
 * reports, so an entry that is added, removed, resized or redated shows as a difference once the
 * expected changes are taken out. This is repeated with a private runtime folder, with none, and
 * with one that others may enter.
 */
#ifndef _WIN32

// A Save through the prefix's files changes the registry file and nothing else of the player's:
// no lock file of ours in the prefix, no other file touched.

#include "game/registry_access.h"
#include "game/wine/registry/wine_prefix_registry.h"
#include "support/scoped_env.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>

#include <sys/stat.h>

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

// Each entry under the folder, hidden ones too: its mode, size and modification time.
using Tree = std::map<std::string, std::tuple<mode_t, off_t, time_t, long>>;

Tree scan(const fs::path& folder)
{
    Tree tree;
    // lstat describes a link itself rather than its target, so replacing dosdevices/c: would be
    // noticed.
    const auto add = [&](const fs::path& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0)
            tree[path.lexically_relative(folder).string()] =
                std::make_tuple(st.st_mode, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    };
    // The iterator below does not yield the folder itself; here it is added under the key ".".
    add(folder);
    // Directory links are not followed by default, so drive_c is not walked a second time through
    // c:.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        add(entry.path());
    return tree;
}

class PrefixLeftAlone : public tests::ScratchFolder {};

TEST_F(PrefixLeftAlone, ASaveThroughTheFilesChangesOnlyTheRegistryFile)
{
    struct Case {
        const char* what;
        const char* runtime; // $XDG_RUNTIME_DIR: a folder of this mode, or none
        mode_t mode;
    } cases[] = {{"with a runtime folder", "runtime", 0700},
                 {"without one", nullptr, 0},
                 {"with a runtime folder others may enter", "runtime", 0755}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        const fs::path prefix = folder / "prefix";
        fs::create_directories(prefix / "drive_c/windows");
        fs::create_directories(prefix / "dosdevices");
        fs::create_directory_symlink("../drive_c", prefix / "dosdevices/c:");
        put(prefix / "system.reg",
            "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n");
        put(prefix / "user.reg", "WINE REGISTRY Version 2\n;; All keys relative to "
                                 "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n\n"
                                 "[Software\\\\Battle.Net\\\\Configuration] 1797389115\n"
                                 "\"Battle.net gateways\"=hex:31\n");
        put(prefix / ".update-timestamp", "1700000000\n");
        put(prefix / "drive_c/windows/win.ini", "[windows]\n");
        std::optional<std::string> runtime;
        if (c.runtime) {
            // The umask can remove bits from a newly made folder, so the mode is set afterwards
            // with chmod.
            fs::create_directories(folder / c.runtime);
            ::chmod((folder / c.runtime).c_str(), c.mode);
            runtime = (folder / c.runtime).string();
        }
        const tests::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime ? runtime->c_str() : nullptr);

        Tree before = scan(prefix);
        {
            // Both objects are gone before the second scan, so whatever they write or remove on
            // destruction is part of the comparison.
            WinePrefixRegistry backend(prefix);
            TRegistry registry(backend);
            ASSERT_TRUE(registry.OpenKey("\\Software\\Battle.Net\\Configuration"));
            registry.WriteBinaryData("Battle.net gateways", "1002");
        }
        Tree after = scan(prefix);

        // The text 1002 is stored as its ASCII bytes: 31, 30, 30, 32.
        EXPECT_NE(content(prefix / "user.reg").find("\"Battle.net gateways\"=hex:31,30,30,32"), std::string::npos);
        EXPECT_NE(before["user.reg"], after["user.reg"]);
        // The folder's date changes with the new user.reg put in place.
        for (Tree* tree : {&before, &after}) {
            tree->erase("user.reg");
            // Clears just the seconds and nanoseconds; the mode and size of the folder are still
            // compared.
            std::get<2>((*tree)["."]) = 0;
            std::get<3>((*tree)["."]) = 0;
        }
        EXPECT_EQ(before, after);
        for (const auto& [path, entry] : after)
            EXPECT_EQ(path.find(".qvlock"), std::string::npos) << path;
        // The place of the lock files is checked for the private folder alone; the other cases
        // require just that none lies in the prefix.
        if (c.runtime && c.mode == 0700) {
            const fs::path locks = folder / c.runtime / "quorvane";
            EXPECT_TRUE(fs::is_directory(locks) && !fs::is_empty(locks));
        }
    }
}

} // namespace

#endif
