#ifndef _WIN32

// Two processes write values into the same user.reg at once, each through its own back end as two
// instances of Quorvane would: every value of either must be there at the end.

#include "support/atomic_file.h"
#include "game/wine/registry/wine_prefix_registry.h"
#include "support/registry_file_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

const std::string kKey = "Software\\Battle.Net\\Configuration";

// Runs `writes` writes of values "<writer>-<i>" in a child process; its exit code says whether
// every write succeeded.
pid_t startWriter(const fs::path& prefix, char writer, int writes)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    bool ok = true;
    for (int i = 0; i < writes && ok; ++i) {
        WinePrefixRegistry registry(prefix);
        ok = registry.createKey(RootKey::CurrentUser, kKey)
             && registry.setValue(RootKey::CurrentUser, kKey, std::string(1, writer) + "-" + std::to_string(i),
                                  {RegType::Binary, std::string(1, writer)});
    }
    std::_Exit(ok ? 0 : 1);
}

// `filler` keys make the file large, so that reading, scanning and writing it take a while.
void twoWritersLoseNothing(int filler, int writes)
{
    std::string pattern = (fs::temp_directory_path() / "quorvane-stress-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    const fs::path prefix = pattern;
    std::string text = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n";
    for (int i = 0; i < filler; ++i)
        text += "\n[Software\\\\Filler\\\\Key" + std::to_string(i)
                + "] 1\n\"Value\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,\\\n  15,16,17\n";
    ASSERT_TRUE(replaceFileAtomically(prefix / "user.reg", text));
    ASSERT_TRUE(replaceFileAtomically(prefix / "system.reg", "WINE REGISTRY Version 2\n#arch=win64\n"));

    const pid_t first = startWriter(prefix, 'a', writes);
    const pid_t second = startWriter(prefix, 'b', writes);
    for (pid_t pid : {first, second}) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed";
    }

    const auto file = WineRegistryFile::parse(readWholeFile(prefix / "user.reg").value_or(""));
    ASSERT_TRUE(file);
    int lost = 0;
    for (char writer : {'a', 'b'})
        for (int i = 0; i < writes; ++i)
            lost += file->value(kKey, std::string(1, writer) + "-" + std::to_string(i))
                    != WineValueData{RegType::Binary, std::string(1, writer)};
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(file->value("Software\\Filler\\Key0", "Value")->bytes.size(), 24u);
    fs::remove_all(prefix);
}

} // namespace

TEST(RegistryFileStress, TwoWritersOnASmallFileLoseNothing)
{
    twoWritersLoseNothing(3, 40);
}

TEST(RegistryFileStress, TwoWritersOnALargeFileLoseNothing)
{
    twoWritersLoseNothing(8000, 15);
}

#endif
