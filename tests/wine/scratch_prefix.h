#pragma once

#include "game/wine/running/wine_context.h"
#include "support/gateway_bytes.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <string>
#include <string_view>
#include <vector>

// The Wine program the tests run in a prefix of the architecture: `wine` from PATH for a 64-bit
// one; for a 32-bit one, what tests/wine/wine32/wine32.sh set up (the system's Wine where its
// 32-bit loader runs, else Debian's i386 Wine from a folder of ours, emulated where the kernel
// starts no i386 program). Throws when there is none. The program under test gets it through
// $WINE, which it honours before any other.
std::string testWine(quorvane::WineArch arch);

// A Wine prefix made for one test program and removed at its end. Creating it runs wineboot
// once (some seconds; minutes for a 32-bit one under emulation); every test of the program shares it.
class ScratchPrefix {
public:
    // The shared prefix of this architecture; created at the first call. Throws when it could not be
    // booted (one boot tried again), and then at every later call without trying again.
    static ScratchPrefix& shared(quorvane::WineArch arch = quorvane::WineArch::Win64);

    const std::filesystem::path& path() const { return path_; }
    quorvane::WineArch arch() const { return arch_; }
    // The Wine program run in it (testWine(arch())).
    const std::string& wineProgram() const { return wineProgram_; }
    // The program's Wine side for this prefix, shared by the tests as the program shares its one:
    // one kept helper, one deadline.
    quorvane::WineContext& wine();

    // Runs a Wine command (for example {"reg", "query", ...}) in this prefix with its Wine and gives
    // its exit code and standard output. No shell is involved.
    struct Result {
        int exitCode = -1;
        std::string output;
    };
    Result run(const std::vector<std::string>& arguments) const;

    // `wine reg query` of one value: its type and data as reg prints them (for example
    // "REG_BINARY    3130"), or "" when reg fails or does not show the value (the reason goes to
    // standard error).
    std::string query(const std::string& key, const std::string& name, bool view32 = false) const;

    // Stops the prefix's Wine server and waits until it has saved the registry and exited, again
    // when a server for the prefix is running after that; with the TMPDIR it was started with, when
    // that was another one.
    void stopServer(const std::string& tmpdir = "") const;

    // Starts a Wine server for the prefix that stays until stopServer(), as a running game keeps
    // one; returns once the server has its socket (by then Wine clients reach it). With a TMPDIR,
    // the server and its first client run with that one (Debian's Wine then keeps the server's
    // folder there, where a program with another TMPDIR does not look).
    void startServer(const std::string& tmpdir = "") const;

    ~ScratchPrefix();

private:
    explicit ScratchPrefix(quorvane::WineArch arch);
    bool boot() const;
    quorvane::WineArch arch_;
    std::string wineProgram_;
    std::filesystem::path path_;
    std::unique_ptr<quorvane::WineContext> wine_;
};

// A copy of the shared prefix that a test may let Wine change (update, boot), removed at its end.
// Its Wine commands run with WINEPREFIX set to it, each bounded by a timeout.
class PrefixCopy {
public:
    PrefixCopy();
    ~PrefixCopy();
    PrefixCopy(const PrefixCopy&) = delete;
    PrefixCopy& operator=(const PrefixCopy&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // `wine` with the arguments in the copy; exit code 124 when it did not end within the timeout.
    ScratchPrefix::Result run(const std::vector<std::string>& arguments, int timeoutSeconds = 60) const;
    // A Wine server for the copy, started bare as `wineserver -p` leaves it: no program has run yet.
    void startBareServer() const;
    void stopServer() const;

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

// The probe as C:\Program Files\Quorvane Probe\probe.exe in the prefix; gives its folder, where
// it writes probe-out.txt.
std::filesystem::path installProbe(const std::filesystem::path& prefix);

// The lines of the file once it exists, at most `timeout` later.
std::optional<std::vector<std::string>> waitForLines(const std::filesystem::path& file, std::chrono::seconds timeout);

// What Run's read of the game's command line gave when it also started it (the prefix's server
// runs), and why that start failed.
struct GameStart {
    std::string commandLine;
    std::string failure;
};
// Run as the window makes it, up to the start: the read through the prefix's registry, which
// starts the game in the same step while the server runs. Nothing when the read went to the files
// (no server), which starts nothing. Throws as TRegistry::ReadString does.
std::optional<GameStart> runsReadAndStart(quorvane::WineContext& wine);

// Where the tests find the helper programs the build made.
std::vector<std::filesystem::path> testHelperFolders();

// True when Wine is installed; the Wine tests skip only where it is not.
bool wineAvailable();

// A file of /proc, or "" when its process ended meanwhile (reading it then fails with ESRCH).
std::string readProcFile(const std::filesystem::path& file);

// The processes whose command line names `program` and whose WINEPREFIX is the prefix: the
// test's own, whatever else of Wine runs on the machine.
std::vector<pid_t> prefixProcesses(const std::filesystem::path& prefix, std::string_view program);

// The processes that run the test probe (probe.exe) in the prefix; it lingers a little after
// writing its report.
std::vector<pid_t> probeProcesses(const std::filesystem::path& prefix);
