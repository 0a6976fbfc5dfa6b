/*
 * Feeds stored command lines to startCommandLine and checks what a small probe program saw of them
 * inside a scratch Wine prefix. The probe leaves its command line, current directory and arguments
 * in a text file, which waitForLines polls for and the test compares with the expected case.
 * Meanwhile probeProcesses searches /proc for the running probe, to see which session and process
 * group it belongs to. The output file has to be removed before each start, or an earlier case's
 * answer would be read.
 */
#include "scratch_prefix.h"

#include "game/launcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

// Looks every 50 ms and reads the file once, the first time it is there. An empty file gives an
// empty list, while nullopt means that none appeared before the deadline.
std::optional<Lines> waitForLines(const fs::path& file, std::chrono::seconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (fs::exists(file)) {
            std::ifstream in(file, std::ios::binary);
            Lines lines;
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            return lines;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// Reads to the end of the stream without asking for a size, since files under /proc report 0. One
// that cannot be opened, as when its process has just ended, gives an empty string and so matches
// nothing.
std::string readWhole(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Processes that run the probe in this prefix (the probe lingers a little after writing).
std::vector<pid_t> probeProcesses(const fs::path& prefix)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        // Only entries named by digits alone are processes; this also keeps std::stol below from
        // throwing on a name such as self.
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Entries in environ end with a NUL. Turned into newlines, with one more put in front,
        // they let the search match a whole entry: the prefix /tmp/p is not found in
        // WINEPREFIX=/tmp/p2.
        std::string environment = readWhole(it->path() / "environ");
        std::replace(environment.begin(), environment.end(), '\0', '\n');
        if (readWhole(it->path() / "cmdline").find("probe.exe") != std::string::npos
            && ("\n" + environment).find("\nWINEPREFIX=" + prefix.string() + "\n") != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// Wine maps drive Z: to the root folder by default, so /home/me becomes Z:\home\me.
std::string dosForm(std::string unixPath)
{
    std::replace(unixPath.begin(), unixPath.end(), '/', '\\');
    return "Z:" + unixPath;
}

TEST(Launcher, StartsStoredCommandLinesThroughWine)
{
#ifndef QUORVANE_CMDLINE_PROBE
    GTEST_SKIP() << "no mingw-w64 compiler to build the probe program";
#else
    if (!wineAvailable())
        GTEST_SKIP() << "Wine is not installed";
    const ScratchPrefix& prefix = ScratchPrefix::shared();
    const fs::path folder = prefix.path() / "drive_c" / "Program Files" / "Quorvane Probe";
    fs::create_directories(folder);
    fs::copy_file(QUORVANE_CMDLINE_PROBE, folder / "probe.exe", fs::copy_options::overwrite_existing);
    const fs::path output = folder / "probe-out.txt";
    const std::string exe = R"(C:\Program Files\Quorvane Probe\probe.exe)";
    const std::string quotedExe = "\"" + exe + "\"";
    const fs::path ourFolder = fs::current_path();

    struct Case {
        std::string line;         // as stored in the registry
        std::string commandLine;  // what GetCommandLineA gives the program
        Lines arguments;          // argv[1...] as the program's C runtime splits it
        bool fromProbeFolder;     // started with our current directory in drive C:
    };
    // An unquoted path with spaces must still find the program, even without its extension, and
    // reach it quoted. Shell characters must arrive as plain arguments. In the last case the
    // doubled quote yields one literal quote and ends the quoted part, so the next space
    // separates: a"b"" c gives ab" and c.
    const Case cases[] = {
        {quotedExe + R"( -x "a b")", quotedExe + R"( -x "a b")", {"-x", "a b"}, false},
        {exe, quotedExe, {}, true},
        {R"(C:\Program Files\Quorvane Probe\probe -w 1)", quotedExe + " -w 1", {"-w", "1"}, true},
        // Wine writes the drive letter in upper case, the rest as given.
        {R"(c:\PROGRAM FILES\quorvane probe\Probe.EXE)", R"("C:\PROGRAM FILES\quorvane probe\Probe.EXE")", {}, true},
        {exe + " & echo $HOME > out | x; `id` <in",
         quotedExe + " & echo $HOME > out | x; `id` <in",
         {"&", "echo", "$HOME", ">", "out", "|", "x;", "`id`", "<in"}, true},
        {exe + R"( "say \"hi\"" C:\dir\ "C:\a b\\" "")",
         quotedExe + R"( "say \"hi\"" C:\dir\ "C:\a b\\" "")",
         {R"(say "hi")", R"(C:\dir\)", R"(C:\a b\)", ""}, true},
        {exe + R"( a"b"" c)", quotedExe + R"( ab\" c)", {R"(ab")", "c"}, true},
    };

    bool sessionChecked = false;
    for (const Case& c : cases) {
        SCOPED_TRACE("line: [" + c.line + "]");
        fs::remove(output);
        // The started program inherits the current directory, so it is switched just for the call
        // and put back before an assertion can leave the test.
        if (c.fromProbeFolder)
            fs::current_path(folder);
        const auto start = Clock::now();
        quorvane::startCommandLine(c.line);
        const auto took = Clock::now() - start;
        fs::current_path(ourFolder);
        EXPECT_LT(took, std::chrono::milliseconds(500));
        // Nothing of ours is left to reap: neither a zombie nor a running child.
        errno = 0;
        // Without children waitpid returns -1 and sets ECHILD; a running child would give 0 and a
        // zombie its process id.
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);

        const std::optional<Lines> lines = waitForLines(output, std::chrono::seconds(30));
        ASSERT_TRUE(lines) << "the probe did not start";
        // Arguments begin at index 3, so exactly three lines mean none, and fewer would put
        // begin() + 3 past the end.
        ASSERT_GE(lines->size(), 3u);
        std::cout << "  line:         " << c.line << "\n  program saw:  " << (*lines)[0]
                  << "\n  current dir:  " << (*lines)[1] << "\n";
        EXPECT_EQ((*lines)[0], c.commandLine);
        EXPECT_EQ((*lines)[1], c.fromProbeFolder ? R"(C:\Program Files\Quorvane Probe)" : dosForm(ourFolder.string()));
        EXPECT_EQ(Lines(lines->begin() + 3, lines->end()), c.arguments);

        if (!sessionChecked) {
            // The program runs in a session of its own, not as our child.
            const std::vector<pid_t> pids = probeProcesses(prefix.path());
            EXPECT_FALSE(pids.empty());
            for (const pid_t pid : pids) {
                EXPECT_NE(::getsid(pid), ::getsid(0));
                EXPECT_NE(::getpgid(pid), ::getpgrp());
            }
            sessionChecked = !pids.empty();
        }
    }

    // A program that does not exist: nothing starts, nothing is left behind.
    fs::remove(output);
    quorvane::startCommandLine(R"(C:\Program Files\Quorvane Probe\missing.exe)");
    quorvane::startCommandLine("");
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    // A file that should not appear cannot be waited for, so a probe started by mistake gets one
    // second to write it.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(fs::exists(output));
#endif
}

} // namespace
