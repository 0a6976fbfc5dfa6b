#pragma once

#include "scratch_prefix.h"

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

// An environment variable set for one scope, restored after it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value)
        : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};
