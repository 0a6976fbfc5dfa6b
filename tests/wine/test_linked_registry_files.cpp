// A user.reg that is a symbolic link and a system.reg with a second hard link: Save writes them in
// place, as Wine itself saves such files, so the links stay and Wine reads the new values.

#include "scratch_prefix.h"

#include "game/wine/registry/wine_prefix_registry.h"
#include "game/wine/running/wine_server.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

const std::string kConfiguration = "Software\\Battle.Net\\Configuration";

// Links the prefix's registry files for the time of a test and undoes it after.
class LinkedRegistryFiles {
public:
    // The folder lies inside the prefix, which keeps the rename and the hard link on one file
    // system. No Wine server may be running while the files move.
    explicit LinkedRegistryFiles(const fs::path& prefix)
        : prefix_(prefix)
        , elsewhere_(prefix / "linked-registry-files")
    {
        fs::create_directories(elsewhere_);
        fs::rename(prefix_ / "user.reg", elsewhere_ / "user.reg");
        fs::create_symlink(elsewhere_ / "user.reg", prefix_ / "user.reg");
        fs::create_hard_link(prefix_ / "system.reg", elsewhere_ / "system.reg");
    }
    // The order matters: removing user.reg drops just the link, the rename then brings the real
    // file back, and only after that may the folder go. The error codes keep the destructor from
    // throwing.
    ~LinkedRegistryFiles()
    {
        std::error_code error;
        fs::remove(prefix_ / "user.reg", error);
        fs::rename(elsewhere_ / "user.reg", prefix_ / "user.reg", error);
        fs::remove_all(elsewhere_, error);
    }
    const fs::path& elsewhere() const { return elsewhere_; }

private:
    fs::path prefix_;
    fs::path elsewhere_;
};

// Follows symbolic links; 0 stands for a file that stat cannot reach.
ino_t inodeOf(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST(LinkedRegistryFilesAgainstWine, SaveWritesThroughTheLinksAndWineReadsTheValues)
{
    if (!wineAvailable())
        GTEST_SKIP() << "Wine is not installed";
    const ScratchPrefix& prefix = ScratchPrefix::shared();
    prefix.stopServer();
    ASSERT_FALSE(wineServerRunning(prefix.path()));
    const LinkedRegistryFiles links(prefix.path());
    const ino_t systemInode = inodeOf(prefix.path() / "system.reg");

    WinePrefixRegistry registry(prefix.path());
    // The length is given because the data holds NULs: 5 + 3 + 15 + 3 + 7 = 33 bytes. The literal
    // is split after 1001\0 because \0 followed by 01 would be read as the single octal escape
    // \001.
    const std::string gateways = std::string("1001\0"
                                             "01\0linked.example\0"
                                             "-9\0Linked\0",
                                             33);
    ASSERT_TRUE(registry.createKey(RootKey::CurrentUser, kConfiguration));
    ASSERT_TRUE(
        registry.setValue(RootKey::CurrentUser, kConfiguration, "Battle.net gateways", {RegType::Binary, gateways}));
    ASSERT_TRUE(registry.createKey(RootKey::LocalMachine, kConfiguration));
    ASSERT_TRUE(
        registry.setValue(RootKey::LocalMachine, kConfiguration, "Server List", {RegType::Sz, "linked.example"}));

    // Saving through a new file renamed over the old one would replace the symbolic link and give
    // system.reg another inode than its second name.
    EXPECT_TRUE(fs::is_symlink(prefix.path() / "user.reg"));
    EXPECT_EQ(inodeOf(prefix.path() / "system.reg"), systemInode);
    EXPECT_EQ(inodeOf(links.elsewhere() / "system.reg"), systemInode);
    EXPECT_EQ(prefix.query("HKCU\\" + kConfiguration, "Battle.net gateways"), "REG_BINARY    " + upperHex(gateways));
    EXPECT_EQ(prefix.query("HKLM\\" + kConfiguration, "Server List", true), "REG_SZ    linked.example");
    // A stopping server saves its changed registry, so the link is checked once more. Stopping it
    // here also comes before links is destroyed and moves the files back.
    prefix.stopServer();
    EXPECT_TRUE(fs::is_symlink(prefix.path() / "user.reg"));
}
