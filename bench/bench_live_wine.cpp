// The clicks a player makes with the game open: a Wine server runs for the prefix, and Save, the
// legacy address's read and write, and Run go through our helper inside it. Each is measured per
// click, as the first click (no helper running yet: one Wine start) and as a following one (the
// helper kept from the click before), 25 clicks each, reported as median; `wine_starts` counts
// the Wine processes started per click. Run reads and starts in a helper run of its own (the game
// gets the player's environment); RunApart is Run made of a read through the kept helper and a
// start of its own, for comparison. Its "Program" names a program that does not exist, so that
// nothing starts and WinExec's search is all its start costs. The floor is one round trip of the
// same request through a pipe to a program that only copies it back (`cat`): what no helper
// exchange can beat.
//
// The prefix is $QUORVANE_BENCH_PREFIX, else ./bench-prefix, booted once with wineboot (about a
// minute); its registry gets the values written here.

#include "booted_prefix.h"
#include "game/game_start.h"
#include "game/registry_access.h"
#include "game/wine/running/helper/child_process.h"
#include "game/wine/running/helper/helper_codec.h"
#include "game/wine/run_game.h"
#include "game/wine/running/game_start_wine.h"
#include "game/wine/registry/wine_prefix_registry.h"
#include "game/wine/running/wine_server.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

const std::string gatewayKey = "Software\\Battle.Net\\Configuration";
const std::string installKey = "Software\\Blizzard Entertainment\\Starcraft";
const std::string missingProgram = "C:\\quorvane-bench\\missing.exe";

// The booted prefix, with a server that stays up as a running game keeps it.
const fs::path& livePrefix()
{
    static const fs::path prefix = [] {
        const fs::path& chosen = bench::bootedPrefix();
        bench::runInPrefix({"wineserver", "-p"}, chosen);
        for (int i = 0; i < 100 && !wineServerRunning(chosen); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::setenv("WINEDEBUG", "-all", 1);
        return chosen;
    }();
    // The server goes when the measuring ends.
    static const struct Stopper {
        ~Stopper() { bench::runInPrefix({"wineserver", "-k"}, prefix); }
    } stopper;
    return prefix;
}

using Click = std::function<void(WineContext&, WinePrefixRegistry&)>;

const Click saveClick = [](WineContext&, WinePrefixRegistry& r) {
    if (!r.createKeyAndSetValue(RootKey::CurrentUser, gatewayKey, "Battle.net gateways",
                                {RegType::Binary, std::string("1001\0"
                                                              "02\0aus.example\0"
                                                              "9\0Aus\0\0",
                                                              28)}))
        throw std::runtime_error("Save failed");
};
const Click legacyReadClick = [](WineContext&, WinePrefixRegistry& r) {
    benchmark::DoNotOptimize(r.createKeyAndQueryValue(RootKey::LocalMachine, gatewayKey, "Server List"));
};
const Click legacyWriteClick = [](WineContext&, WinePrefixRegistry& r) {
    if (!r.createKeyAndSetValue(RootKey::LocalMachine, gatewayKey, "Server List", {RegType::Sz, "192.0.2.1"}))
        throw std::runtime_error("legacy write failed");
};
// Run as the window makes it: with the server up, one helper reads and starts.
const Click runClick = [](WineContext&, WinePrefixRegistry& r) {
    if (runGameInPrefix(r, {}).commandLine != missingProgram)
        throw std::runtime_error("Run read another program");
};
const Click runApartClick = [](WineContext& wine, WinePrefixRegistry& r) {
    TRegistry registry(r);
    registry.setRootKey(RootKey::LocalMachine);
    registry.OpenKey(installKey);
    if (!startCommandLineInPrefix(registry.ReadString("Program"), wine).empty())
        throw std::runtime_error("Run could not start Wine");
};

void clicks(benchmark::State& state, const Click& click, bool first)
{
    WineContext wine(livePrefix());
#ifdef QUORVANE_WINE_HELPER_FOLDER
    wine.helper.folders = {QUORVANE_WINE_HELPER_FOLDER};
#endif
    WinePrefixRegistry registry(wine);
    if (!registry.createKeyAndSetValue(RootKey::LocalMachine, installKey, "Program", {RegType::Sz, missingProgram}))
        throw std::runtime_error("the game's command line could not be stored");
    click(wine, registry); // the key exists, the helper has run once
    std::size_t starts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (first)
            wine.helper.stop();
        const std::size_t before = wine.helper.starts();
        state.ResumeTiming();
        click(wine, registry);
        state.PauseTiming();
        starts += wine.helper.starts() - before;
        state.ResumeTiming();
    }
    state.counters["wine_starts"] = benchmark::Counter(static_cast<double>(starts), benchmark::Counter::kAvgIterations);
}

void BM_Floor_PipeRoundTrip(benchmark::State& state)
{
    const std::string request = readValueRequest({RootKey::LocalMachine, gatewayKey}, "Server List");
    Child cat({"/bin/cat", {"cat"}, {}});
    for (auto _ : state) {
        const ChildExchange echoed = cat.exchange(
            request, [&](std::string_view output) { return output.size() >= request.size(); },
            std::chrono::steady_clock::now() + std::chrono::seconds(5), false);
        if (echoed.end != ChildExchange::End::Answered)
            throw std::runtime_error("cat gave nothing back");
    }
}

void BM_Save(benchmark::State& state)
{
    clicks(state, saveClick, state.range(0) == 0);
}
void BM_LegacyRead(benchmark::State& state)
{
    clicks(state, legacyReadClick, state.range(0) == 0);
}
void BM_LegacyWrite(benchmark::State& state)
{
    clicks(state, legacyWriteClick, state.range(0) == 0);
}
void BM_Run(benchmark::State& state)
{
    clicks(state, runClick, state.range(0) == 0);
}
void BM_RunApart(benchmark::State& state)
{
    clicks(state, runApartClick, state.range(0) == 0);
}

// Arg 0: the first click; 1: a following one.
#define LIVE_CLICK(name)                                                                                               \
    BENCHMARK(name)                                                                                                    \
        ->ArgName("following")                                                                                         \
        ->Arg(0)                                                                                                       \
        ->Arg(1)                                                                                                       \
        ->Iterations(1)                                                                                                \
        ->Repetitions(25)                                                                                              \
        ->ReportAggregatesOnly(true)                                                                                   \
        ->UseRealTime()                                                                                                \
        ->Unit(benchmark::kMillisecond)

BENCHMARK(BM_Floor_PipeRoundTrip)
    ->Iterations(1)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
LIVE_CLICK(BM_Save);
LIVE_CLICK(BM_LegacyRead);
LIVE_CLICK(BM_LegacyWrite);
LIVE_CLICK(BM_Run);
LIVE_CLICK(BM_RunApart);

} // namespace
