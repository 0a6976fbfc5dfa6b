#ifndef _WIN32

// How an exchange with our helper waits: Wine's own set-up of the prefix (wineboot) is seen
// whenever it runs and our deadline counts from its end; the player is told what the wait is for
// and may give it up, which stops our helper alone.
#include "game/wine/running/helper/helper_codec.h"
#include "game/wine/running/helper/helper_process.h"

#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace quorvane;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// An open key's reply: the marker, then the key's status 0.
const std::string kOpenKeyReply = R"(printf '\000QWR\001\376\377\000\000\000\000\000')";

class HelperWaits : public tests::ScratchFolder {
protected:
    void SetUp() override
    {
        tests::ScratchFolder::SetUp();
        prefix = folder / "prefix";
        fs::create_directories(prefix);
        fs::copy_file("/bin/sleep", folder / "wineboot");
    }
    void TearDown() override
    {
        if (wineBoot > 0) {
            ::kill(wineBoot, SIGKILL);
            ::waitpid(wineBoot, nullptr, 0);
        }
        tests::ScratchFolder::TearDown();
    }

    // Wine's set-up of the prefix, for `seconds`: a process named wineboot whose WINEPREFIX is it.
    void startWineBoot(const char* seconds)
    {
        const std::string program = (folder / "wineboot").string();
        const std::string variable = "WINEPREFIX=" + prefix.string();
        char* argv[] = {const_cast<char*>("wineboot"), const_cast<char*>(seconds), nullptr};
        char* envp[] = {const_cast<char*>(variable.c_str()), nullptr};
        ASSERT_EQ(::posix_spawn(&wineBoot, program.c_str(), nullptr, nullptr, argv, envp), 0);
    }

    // A helper that answers an open key after `seconds`.
    HelperLaunch helperAnsweringAfter(const std::string& seconds) const
    {
        HelperLaunch launch;
        launch.command = {"/bin/sh", {"/bin/sh", "-c", "sleep " + seconds + "; " + kOpenKeyReply}, {}};
        launch.prefix = prefix;
        return launch;
    }

    fs::path prefix;
    pid_t wineBoot = -1;
};

TEST_F(HelperWaits, TheDeadlineCountsFromTheEndOfWinesSetUp)
{
    struct Case {
        const char* name;
        const char* wineBoot; // how long Wine's set-up runs, nullptr for none
        const char* answer;   // when the helper answers
        bool answered;
    };
    // With a deadline of 2 s.
    const Case cases[] = {
        {"no set-up: the deadline holds", nullptr, "2.5", false},
        {"a set-up that ends 0.4 s before the deadline", "1.6", "2.5", true},
        {"a set-up that outlasts the deadline", "2.5", "3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WineHelper helper;
        helper.setDeadline(2s);
        std::vector<std::string> notes;
        helper.whileWaiting = [&](const std::string& note) {
            if (notes.empty() || notes.back() != note)
                notes.push_back(note);
            return true;
        };
        int over = 0;
        helper.waitOver = [&] { ++over; };
        if (c.wineBoot)
            startWineBoot(c.wineBoot);
        const HelperOutcome outcome =
            helper.exchange(helperAnsweringAfter(c.answer), openKeyRequest({RootKey::CurrentUser, "Software"}));
        EXPECT_EQ(outcome.reply.has_value(), c.answered) << outcome.failure;
        EXPECT_EQ(outcome.timedOut, !c.answered);
        EXPECT_EQ(over, 1);
        const std::string setUp = "Wine is starting its services in the prefix " + prefix.string() + " (wineboot).";
        EXPECT_EQ(
            std::any_of(notes.begin(), notes.end(), [&](const std::string& note) { return note.starts_with(setUp); }),
            c.wineBoot != nullptr);
        if (wineBoot > 0) {
            ::kill(wineBoot, SIGKILL);
            ::waitpid(wineBoot, nullptr, 0);
            wineBoot = -1;
        }
    }
}

// The player's Cancel stops our helper at once; Wine's set-up goes on, and the reason says so.
TEST_F(HelperWaits, CancelStopsTheHelperAloneAndSaysWineGoesOn)
{
    startWineBoot("30");
    WineHelper helper;
    helper.setDeadline(2s);
    int asked = 0;
    helper.whileWaiting = [&](const std::string&) { return ++asked < 5; };
    const auto start = std::chrono::steady_clock::now();
    const HelperOutcome outcome =
        helper.exchange(helperAnsweringAfter("30"), openKeyRequest({RootKey::CurrentUser, "Software"}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_FALSE(outcome.reply);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.failure, "You cancelled the wait for Wine; the helper was stopped, and Wine's own set-up of the "
                               "prefix goes on by itself");
    EXPECT_EQ(asked, 5);
    EXPECT_EQ(::waitpid(wineBoot, nullptr, WNOHANG), 0) << "Wine's set-up was stopped too";
}

} // namespace

#endif
