#ifndef _WIN32

// Whether a Wine start would first update the prefix, as Wine's wineboot decides it.
#include "game/wine/prefixes/update_stamp.h"

#include "support/scratch_folder.h"
#include "support/wine_prefixes.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

using UpdateStampTest = tests::ScratchFolder;

TEST_F(UpdateStampTest, ThePrefixsStampAgainstTheWinesInf)
{
    const fs::path wine = folder / "build/bin/wine";
    tests::writeFile(wine, "#!/bin/sh\n");
    const fs::path inf = folder / "build/share/wine/wine.inf";
    tests::writeFile(inf, "[Version]\n");
    fs::last_write_time(
        inf, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1700000000))));
    const fs::path prefix = folder / "prefix";
    fs::create_directories(prefix / "drive_c");

    using State = UpdateStamp::State;
    struct Case {
        const char* name;
        std::optional<std::string> stamp; // the prefix's .update-timestamp, nothing for none
        State expected;
    };
    const Case cases[] = {
        {"this Wine's time", "1700000000\n", State::Matches},
        {"without a line end", "1700000000", State::Matches},
        {"another Wine's time", "1600000000\n", State::Differs},
        {"no stamp: Wine makes one by updating", std::nullopt, State::Differs},
        {"garbage", "yesterday\n", State::Differs},
        {"turned off", "disable\n", State::Disabled},
        {"turned off, as Wine reads it", "disabled for good", State::Disabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(prefix / ".update-timestamp");
        if (c.stamp)
            tests::writeFile(prefix / ".update-timestamp", *c.stamp);
        const UpdateStamp stamp = updateStamp(prefix, wine);
        EXPECT_EQ(stamp.state, c.expected);
        EXPECT_EQ(stamp.wineInf, inf);
    }

    // Found from the program's real place when it is a link, as Wine finds its files.
    fs::create_directories(folder / "links");
    fs::create_symlink(wine, folder / "links/wine");
    tests::writeFile(prefix / ".update-timestamp", "1700000000\n");
    EXPECT_EQ(updateStamp(prefix, folder / "links/wine").state, State::Matches);

    // Never set up: Wine would build a whole Windows there, whatever its wine.inf says.
    fs::remove(prefix / ".update-timestamp");
    fs::remove(prefix / "drive_c");
    EXPECT_EQ(updateStamp(prefix, wine).state, State::NotSetUp);
    EXPECT_EQ(updateStamp(prefix, folder / "elsewhere/bin/wine").state, State::NotSetUp);
    fs::create_directories(prefix / "drive_c");
    tests::writeFile(prefix / ".update-timestamp", "1700000000\n");

    // Nothing to compare with: Run asks, and --verbose says why.
    const UpdateStamp none = updateStamp(prefix, folder / "elsewhere/bin/wine");
    EXPECT_EQ(none.state, State::Unknown);
    EXPECT_EQ(stampReport(none, folder / "elsewhere/bin/wine"),
              "Prefix update stamp: cannot be compared, no wine.inf found beside "
                  + (folder / "elsewhere/bin/wine").string() + "\n");
    // A stamp that cannot be read cannot tell: too large, a device, a FIFO, or one we may not open.
    const auto unreadable = [&](const std::function<void()>& make) {
        fs::remove(prefix / ".update-timestamp");
        make();
        return updateStamp(prefix, wine).state;
    };
    EXPECT_EQ(unreadable([&] { tests::writeFile(prefix / ".update-timestamp", std::string(5000, '1')); }),
              State::Unknown);
    EXPECT_EQ(unreadable([&] { fs::create_symlink("/dev/zero", prefix / ".update-timestamp"); }), State::Unknown);
    EXPECT_EQ(unreadable([&] { ASSERT_EQ(::mkfifo((prefix / ".update-timestamp").c_str(), 0600), 0); }),
              State::Unknown);
    if (::geteuid() != 0) {
        fs::permissions(prefix / ".update-timestamp", fs::perms::none);
        EXPECT_EQ(updateStamp(prefix, wine).state, State::Unknown);
    }
    fs::remove(prefix / ".update-timestamp");

    // Debian keeps its loaders in /usr/lib/wine and the data in /usr/share/wine.
    const fs::path debianLoader = folder / "usr/lib/wine/wine64";
    tests::writeFile(debianLoader, "");
    tests::writeFile(folder / "usr/share/wine/wine.inf", "[Version]\n");
    EXPECT_EQ(updateStamp(prefix, debianLoader).wineInf, folder / "usr/share/wine/wine.inf");
}

} // namespace

#endif
