/*
 * Checks, where Wine is installed, that the shared scratch prefix holds the registry files a Wine
 * prefix needs.
 */
#include "scratch_prefix.h"

#include <gtest/gtest.h>

TEST(ScratchPrefix, IsAWorkingWinePrefix)
{
    if (!wineAvailable())
        GTEST_SKIP() << "Wine is not installed";
    const ScratchPrefix& prefix = ScratchPrefix::shared();
    EXPECT_TRUE(std::filesystem::exists(prefix.path() / "system.reg"));
    EXPECT_TRUE(std::filesystem::exists(prefix.path() / "user.reg"));
}
