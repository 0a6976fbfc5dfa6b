/*
 * Forks two writers and an appender onto one scratch file, then reads the result back in the
 * parent. The writers finish first; a marker file then tells the appender to stop, and it sends
 * its count through a pipe. Only after that count has arrived does the parent look for entries, so
 * nothing is still changing the file.
 */
#ifndef _WIN32

// Two instances writing the same settings file while another program appends to it: no entry of
// either instance may be lost; an append can only be lost when it lands between an instance's
// last check and its replace, and the test counts those.

#include "core/exception.h"
#include "slots/settings_file.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

using namespace quorvane;

namespace {

class SettingsStress : public tests::ScratchFolder {
protected:
    static pid_t spawn(const std::function<int()>& work)
    {
        // The child works on a copy of this process, and _exit keeps it from running on into the
        // rest of the test or its cleanup.
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(work());
        return child;
    }

    static int exitCode(pid_t child)
    {
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child killed by a signal gives -1, so a crash cannot pass for exit code 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Returns how many appends were lost.
    int run(std::size_t fillerLabels, int writesEach, unsigned appendPauseMicroseconds, const char* what)
    {
        const std::string path = pathOf("Quorvane.ini");
        std::string start = "[Server Name]\nServerN1=x\n[Database Name]\n";
        for (std::size_t n = 0; n < fillerLabels; ++n)
            start += "Filler " + std::to_string(n) + "=host-" + std::to_string(n) + ".gateway.example\n";
        put(path, start);
        const std::string stop = pathOf("stop");

        const auto writer = [&](const std::string& prefix) {
            return spawn([=] {
                TIniFile ini(path);
                try {
                    for (int i = 0; i < writesEach; ++i)
                        ini.WriteString("Database Name", prefix + std::to_string(i), "v" + std::to_string(i));
                } catch (const Exception&) {
                    return 1;
                }
                return 0;
            });
        };
        // Made before the fork so that both processes hold it; the child's own counter is
        // invisible to the parent.
        int counter[2];
        EXPECT_EQ(::pipe(counter), 0);
        const pid_t appender = spawn([&] {
            int appended = 0;
            while (::access(stop.c_str(), F_OK) != 0) {
                // Opened anew each round, because a replaced file is a new one under the old name
                // and a kept descriptor would append to the old one.
                const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
                const std::string line = "Outside" + std::to_string(appended) + "=o\n";
                // Only a complete append moves the number on, so the names run without gaps from
                // Outside0 to one below the count.
                if (fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()))
                    ++appended;
                if (fd >= 0)
                    ::close(fd);
                ::usleep(appendPauseMicroseconds);
            }
            (void)!::write(counter[1], &appended, sizeof appended);
            return 0;
        });
        const pid_t first = writer("First");
        const pid_t second = writer("Second");
        EXPECT_EQ(exitCode(first), 0);
        EXPECT_EQ(exitCode(second), 0);
        put(stop, "");
        int appended = 0;
        EXPECT_EQ(::read(counter[0], &appended, sizeof appended), static_cast<ssize_t>(sizeof appended));
        exitCode(appender);
        ::close(counter[0]);
        ::close(counter[1]);

        TIniFile ini(path);
        for (const char* prefix : {"First", "Second"}) {
            for (int i = 0; i < writesEach; ++i)
                EXPECT_EQ(ini.ReadString("Database Name", prefix + std::to_string(i), "lost"), "v" + std::to_string(i))
                    << prefix << i;
        }
        EXPECT_EQ(ini.ReadString("Server Name", "ServerN1", "lost"), "x");
        // Up to a tenth may be lost: with 300 appends, 30 pass and 31 fail.
        int lost = 0;
        for (int i = 0; i < appended; ++i)
            lost += ini.ReadString("Database Name", "Outside" + std::to_string(i), "lost") == "lost";
        std::printf("[ %s ] %d writes by each instance, none lost; %d of %d outside appends lost\n", what, writesEach,
                    lost, appended);
        RecordProperty(std::string(what) + "_appends", appended);
        RecordProperty(std::string(what) + "_appends_lost", lost);
        // Without the check before the replace more than half are lost.
        EXPECT_LE(lost * 10, appended) << lost << " of " << appended << " appends lost";
        return lost;
    }
};

TEST_F(SettingsStress, SmallFile)
{
    run(20, 150, 2000, "small file");
}

TEST_F(SettingsStress, ThreeMegabyteFile)
{
    // A filler line is about 40 bytes, so 75000 of them make roughly 3 MB.
    run(75000, 10, 20000, "3 MB file");
}

} // namespace

#endif
