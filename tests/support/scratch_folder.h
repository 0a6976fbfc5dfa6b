/*
 * Gives each test a directory under the system's temporary path, named from its suite and test,
 * with helpers that build paths, write files and read them back.
 */
#pragma once

#include "support/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quorvane::tests {

// A fixture with an empty folder of its own for each test, removed afterwards.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::temp_directory_path()
                 / (std::string("quorvane-") + test->test_suite_name() + "-" + test->name());
        // The name is the same on every run, so files left by an interrupted run are cleared
        // before the folder is made.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // Each subfolder gets its owner rights back before the iterator steps into it, so a test
        // may take permissions away and remove_all can still empty the tree.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(folder, ignored);
    }

    std::string pathOf(const std::string& name) const { return (folder / name).string(); }
    static void put(const std::filesystem::path& path, const std::string& content)
    {
        std::ofstream(path, std::ios::binary) << content;
    }
    // A file that cannot be read compares as "<missing>", so a test needs no separate existence
    // check.
    static std::string content(const std::filesystem::path& path) { return readWholeFile(path).value_or("<missing>"); }

    std::filesystem::path folder;
};

} // namespace quorvane::tests
