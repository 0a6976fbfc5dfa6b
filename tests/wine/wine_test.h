#pragma once

#include "scratch_prefix.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

// A test against the real Wine in the program's shared scratch prefix; skipped where Wine is not
// installed.
class WineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!wineAvailable())
            GTEST_SKIP() << "Wine is not installed";
    }
    ScratchPrefix& prefix() const { return ScratchPrefix::shared(); }
};

using quorvane::tests::ScopedEnv;
