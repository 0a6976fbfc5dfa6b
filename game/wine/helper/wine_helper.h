#pragma once

#include "game/registry_backend.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// quorvane-wine-helper32.exe and quorvane-wine-helper64.exe, our small Windows program that does
// one registry access or one WinExec inside a Wine prefix with Wine's own Win32 code. Requests and
// replies travel through its standard streams in a small binary format (helper_protocol.h
// describes it), never on its command line, so neither the locale nor a length limit of the
// command line is involved.

// The helper a prefix runs: the 64-bit one in a 64-bit prefix, the 32-bit one in a 32-bit prefix
// (a 64-bit program cannot start there). The prefix's architecture is what Wine reads from its
// system.reg, or what Wine would make when it has none.
std::string wineHelperName(const std::filesystem::path& prefix);

// Where the prefix's helper is: in the folder set by setWineHelperFolder, else beside our own
// program, else in <our folder>/../libexec/quorvane/. Nothing when none exists.
std::optional<std::filesystem::path> wineHelperProgram(const std::filesystem::path& prefix);
// The folders searched, in order, for the reports that say where a helper was looked for.
std::vector<std::filesystem::path> wineHelperFolders();
void setWineHelperFolder(std::filesystem::path folder);

// The Wine program the helper is started with, and why that one: $WINE when set; else, while a
// Wine server runs for the prefix, the `wine` (or `wine64`) in the server's own folder, since a
// game launcher's Wine build speaks its own server protocol; else `wine` from PATH. `found` is
// false when that program does not exist or cannot be run.
struct WineChoice {
    std::string program;
    std::string why;
    bool found = false;
};
WineChoice wineForPrefix(const std::filesystem::path& prefix);

// How long one exchange with the helper may take, Wine's start included, before the helper is
// killed and the exchange fails. A cold Wine server took up to 5 s to answer on a loaded machine.
std::chrono::milliseconds helperDeadline();
void setHelperDeadline(std::chrono::milliseconds deadline);

// While one lives, every exchange ends helperDeadline() after the scope began at the latest: a
// click that needs more than one exchange waits no longer than one may.
class HelperDeadlineScope {
public:
    HelperDeadlineScope();
    ~HelperDeadlineScope();
    HelperDeadlineScope(const HelperDeadlineScope&) = delete;
    HelperDeadlineScope& operator=(const HelperDeadlineScope&) = delete;

private:
    std::optional<std::chrono::steady_clock::time_point> outer_;
};

struct WineRegistryKey {
    RootKey root;
    std::string path; // in the 32-bit view, parts separated by backslashes
};

// The request bytes of each operation (exposed for the tests).
std::string openKeyRequest(const WineRegistryKey& key);
std::string readValueRequest(const WineRegistryKey& key, const std::string& name);
std::string writeValueRequest(const WineRegistryKey& key, const std::string& name, const RegistryValue& value);
std::string runRequest(const std::string& commandLine);
std::string readAndRunRequest(const WineRegistryKey& key, const std::string& name);
std::string codePageRequest();

struct HelperReply {
    std::uint32_t opened = 0;  // RegCreateKeyEx's status (0: the key is open)
    std::uint32_t status = 0;  // RegQueryValueEx's / RegSetValueEx's status, WinExec's result, GetACP()
    RegistryValue value;       // what a read found, strings as UTF-8
    std::uint32_t started = 0; // helperReadAndRun: WinExec's result, 0 when nothing was started
};

// The reply of one exchange, or why there is none, in words for the user: what Wine said last on
// its standard error ("wine: '…' is a 32-bit installation, it cannot support 64-bit
// applications."), else what we know (a helper or a Wine that cannot be found, no answer in time).
struct HelperOutcome {
    std::optional<HelperReply> reply;
    std::string failure;
    bool timedOut = false;  // the helper was stopped at the deadline, after whatever it had done
    bool helperRan = false; // its reply had begun: what it was asked may have been done
};

// The reply within the bytes a helper printed on its standard output: it starts at its marker,
// after whatever Wine or a wrapper printed before; nothing while it is incomplete.
std::optional<HelperReply> findReply(std::uint32_t operation, std::string_view output);

// Each hands its request to the helper and waits for the reply, at most helperDeadline(). The
// helper started for one stays for the next (one Wine start for many clicks), until it waited
// 5 s for a request, our process ends, or the prefix's server does; one that ended meanwhile is
// started again, once.
HelperOutcome helperOpenKey(const std::filesystem::path& prefix, const WineRegistryKey& key);
HelperOutcome helperReadValue(const std::filesystem::path& prefix, const WineRegistryKey& key, const std::string& name);
HelperOutcome helperWriteValue(const std::filesystem::path& prefix, const WineRegistryKey& key, const std::string& name,
                               const RegistryValue& value);
// The ANSI code page Wine gives a program started now with our environment.
std::optional<std::uint32_t> helperCodePage(const std::filesystem::path& prefix);

// How many helpers were started so far, and stopping the one kept running (both for measuring).
std::size_t helperStarts();
void stopResidentHelper();

// Reaps a kept helper that has ended by itself, which otherwise stays a zombie of ours until the
// next exchange; the program calls it now and then.
void reapEndedHelpers();

// Hands the command line to WinExec(text, SW_RESTORE) inside the prefix and returns when WinExec
// has: the helper runs with our current folder (which Wine maps to the game's current folder) and
// the player's own environment (nothing quietened, so the game's Wine messages and the helper's go
// to our standard error, as when the player runs wine), with only the prefix and what joining its
// server needs added. The game outlives the helper. The outcome's reply holds WinExec's result.
HelperOutcome helperRun(const std::filesystem::path& prefix, const std::string& commandLine);

// Run's read and WinExec in one helper run, in the manner of helperRun: the helper opens the key
// (created when missing) and reads the value as helperReadValue does, and hands a REG_SZ or
// REG_EXPAND_SZ text that holds more than spaces and tabs to WinExec(text, SW_RESTORE). The reply
// holds the read, and in `started` WinExec's result.
HelperOutcome helperReadAndRun(const std::filesystem::path& prefix, const WineRegistryKey& key,
                               const std::string& name);

} // namespace quorvane
