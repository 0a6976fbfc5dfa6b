#pragma once

// What the tests check in a shared prefix of either architecture: wine_tests runs these checks in
// its 64-bit prefix, wine32_tests in its 32-bit one with the 32-bit helper. The probes are the
// ones built for the prefix's architecture (QUORVANE_CMDLINE_PROBE, QUORVANE_WINEXEC_REFERENCE).

#include "scratch_prefix.h"

#include "game/wine/registry/wine_prefix_registry.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

// Runs `start` with our current folder set to `folder` (when given) and gives what the probe wrote
// to `output`.
std::optional<Lines> probeRun(const std::filesystem::path& output, const std::function<void()>& start,
                              const std::filesystem::path& folder);

// The game's command line in the shared prefix, set for one test and put back as it was after it
// (an empty value for none).
class ProgramForTest {
public:
    explicit ProgramForTest(quorvane::WineContext& wine);
    ~ProgramForTest();
    ProgramForTest(const ProgramForTest&) = delete;
    ProgramForTest& operator=(const ProgramForTest&) = delete;

    bool set(const quorvane::RegistryValue& value);

private:
    quorvane::WinePrefixRegistry registry_;
    quorvane::ValueQuery before_;
};

// Save as the window makes it, with the prefix's server up and without it: the exact bytes of the
// gateway list are where the game reads them, for Wine's own reg and in user.reg; a 32-bit prefix
// gets no Wow6432Node key.
void expectSaveLandsExactly(ScratchPrefix& prefix);

// The legacy editor's read and write, through the running server and through the files: a value of
// 2,006 characters and text beyond ASCII in the prefix's code page come back exactly, and
// system.reg holds them under the key the 32-bit game reads.
void expectLegacyAddressRoundTrips(ScratchPrefix& prefix);

// Run gives the game the command line, the current folder and the show state that WinExec gives a
// Windows program of the prefix's architecture, and leaves no child of ours behind.
void expectRunGivesWhatWinExecGives(ScratchPrefix& prefix);

// While the prefix's server runs, Run's read and its start are one helper run, and the game gets
// what the read and the start made apart give it. A value the read refuses or finds blank starts
// nothing.
void expectOneHelperRunReadsAndStarts(ScratchPrefix& prefix);

// A server stopped with SIGSTOP: a read, a write and Run each fail at the helper's deadline with
// the reason, and the value is as it was once the server goes on.
void expectAStoppedServerFailsAtTheDeadline(quorvane::WineContext& wine);
