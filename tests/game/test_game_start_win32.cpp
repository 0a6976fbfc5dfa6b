#ifdef _WIN32

#include "game/win32/game_start_win32.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

bool appearsWithin(const fs::path& file, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        std::error_code error;
        const auto size = fs::file_size(file, error);
        if (!error && size > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// WinExec gets the command line in the ANSI code page and returns at once; the started program
// runs on its own. Empty and unknown command lines start nothing and report nothing.
TEST(GameStartWindows, StartsTheCommandLineAndReturns)
{
    if (GetACP() != 1252)
        GTEST_SKIP() << "the folder name needs code page 1252";
    const fs::path folder = fs::temp_directory_path() / L"quorvane-launch Z\u00FCrich";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path marker = folder / "started.txt";

    for (const char* line : {"", "   ", "C:\\no such folder\\game.exe -x"})
        EXPECT_NO_THROW(quorvane::startCommandLine(line));
    const std::u8string folderUtf8 = folder.u8string();
    quorvane::startCommandLine("cmd.exe /c echo started> \"" + std::string(folderUtf8.begin(), folderUtf8.end())
                               + "\\started.txt\"");
    EXPECT_TRUE(appearsWithin(marker, std::chrono::seconds(30)));

    std::this_thread::sleep_for(std::chrono::seconds(1)); // let the started program end first
    std::error_code error;
    fs::remove_all(folder, error);
}

} // namespace

#endif
