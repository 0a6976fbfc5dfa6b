#pragma once

// What every registry back end must do, through TRegistry as the handlers use it. The cases are
// in test_registry_backend_suite.cpp; a back end joins them from its own test file with
//   INSTANTIATE_TEST_SUITE_P(Name, RegistryBackendSuite,
//                            ::testing::Values(RegistryBackendMaker{"Name", make}), backendMakerName);

#include "game/registry_access.h"
#include "game/registry_backend.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

struct BackendUnderTest {
    std::unique_ptr<quorvane::RegistryBackend> backend;
    std::function<void()> cleanup; // may be empty
};

struct RegistryBackendMaker {
    std::string name;
    std::function<BackendUnderTest()> make;
};

inline std::string backendMakerName(const ::testing::TestParamInfo<RegistryBackendMaker>& info)
{
    return info.param.name;
}

class RegistryBackendSuite : public ::testing::TestWithParam<RegistryBackendMaker> {
protected:
    void SetUp() override { under_ = GetParam().make(); }
    void TearDown() override
    {
        under_.backend.reset();
        if (under_.cleanup)
            under_.cleanup();
    }
    quorvane::RegistryBackend& backend() { return *under_.backend; }

    static constexpr const char* kConfiguration = "\\Software\\Battle.Net\\Configuration";

    // A registry object with the configuration key of `root` open, as a handler makes one.
    std::unique_ptr<quorvane::TRegistry> opened(quorvane::RootKey root)
    {
        auto registry = std::make_unique<quorvane::TRegistry>(backend());
        registry->setRootKey(root);
        EXPECT_TRUE(registry->OpenKey(kConfiguration));
        return registry;
    }

    static std::string messageOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const quorvane::ERegistryException& error) {
            return error.what();
        }
        return "(no error)";
    }

private:
    BackendUnderTest under_;
};
