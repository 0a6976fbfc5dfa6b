#ifdef __linux__

#include "support/atomic_file.h"
#include "core/exception.h"
#include "support/other_user.h"
#include "slots/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

// A file system of 64 KiB, mounted for the test (root only) and filled up.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a small tmpfs needs root";
        std::string pattern = (fs::temp_directory_path() / "quorvane-full-disk-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        disk = pattern;
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
            fs::remove(disk);
            disk.clear();
            GTEST_SKIP() << "cannot mount a tmpfs here";
        }
    }
    void TearDown() override
    {
        if (disk.empty())
            return;
        ::umount2(disk.c_str(), MNT_DETACH);
        fs::remove(disk);
    }

    void fill() const
    {
        const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }

    fs::path disk;
};

// A settings file in a folder the user may not write is written in place. On a full disk a longer
// text finds no room: the write is refused and the file is left exactly as it was. A shorter one
// needs no room and is written.
TEST_F(FullDisk, ASettingsFileWrittenInPlaceIsNeverTorn)
{
    const fs::path game = disk / "game";
    fs::create_directories(game);
    std::string original = "[Server Name]\nServerN1=Aus-1\nServerN2=B.W.L\n\n[Server IP]\nServerIP1=aus.example\n"
                           "ServerIP2=bwl.example\n\n[Database Name]\n";
    for (int i = 0; original.size() < 8100; ++i)
        original += "Server " + std::to_string(i) + "=host" + std::to_string(i) + ".example\n";
    original +=
        ";" + std::string(8178 - original.size(), '-') + "\n"; // 8180 bytes: two pages, a new line needs a third
    std::ofstream(game / "Quorvane.ini", std::ios::binary) << original;
    tests::handToOtherUser(game);
    (void)!::chown((game / "Quorvane.ini").c_str(), tests::nobodyId, tests::nobodyId);
    ::chmod(game.c_str(), 0555);
    fill();

    const std::string failure = tests::asOtherUser([&]() -> std::string {
        if (::chdir(game.c_str()) != 0)
            return "cannot enter the folder";
        TIniFile ini(settingsFileName());
        try {
            ini.WriteString("Database Name", "A new server", "new-server.example");
            return "a longer text was written on a full disk";
        } catch (const Exception& error) {
            if (error.what() != "Unable to write to " + settingsFileName())
                return std::string("the message was ") + error.what();
        }
        if (readWholeFile("Quorvane.ini") != original)
            return "the refused write changed the file";
        ini.WriteString("Server IP", "ServerIP2", "");
        if (ini.ReadString("Server IP", "ServerIP2", "default") != ""
            || ini.ReadString("Server IP", "ServerIP1", "") != "aus.example"
            || ini.ReadSection("Database Name").size() < 300)
            return "the shorter text does not read back";
        return "";
    });
    EXPECT_EQ(failure, "");
    std::string expected = original;
    expected.replace(expected.find("ServerIP2=bwl.example"), 21, "ServerIP2=");
    EXPECT_TRUE(readWholeFile(game / "Quorvane.ini") == expected);
}

} // namespace

#endif
