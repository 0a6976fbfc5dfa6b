// Start-up on Linux, as a player's start: a process that decides the prefix (Platform::make) and
// shows the real window TForm1 on Qt's offscreen platform, against its floor, a process that
// shows a window with the same controls and no logic (bench/startup_probe.cpp), which runs right
// before it in every iteration. Counters: "x_bare_cpu" is the median of the process's CPU time
// (user and system) over the floor's, "x_bare" the same for wall time, "extra_ms" the median of
// the wall time the start takes beyond the floor.
//
// Homes, generated once in a temporary folder: "GivenAlone", --prefix given and no launcher;
// "Given1000Lutris", --prefix given among 1,000
// Lutris games (each yml naming a prefix of its own with a small system.reg, none recording a
// Wine, so no yml ends the search early); "Mixed75", 75 prefixes of Lutris, Bottles, Steam and
// Heroic with no pick, one holding the game; "Mixed75Booted", the same with each system.reg of a
// booted prefix's size (1.5 MB); "Steam10000", 10,000 Steam prefixes with no pick,
// one holding the game.

#include "support/wine_prefixes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quorvane::tests::GameInstall;
using quorvane::tests::makeWinePrefix;
using quorvane::tests::writeFile;

fs::path benchFolder()
{
    static const fs::path folder = [] {
        const fs::path made = fs::temp_directory_path() / ("quorvane-bench-startup-" + std::to_string(::getpid()));
        fs::create_directories(made);
        std::atexit([] {
            fs::remove_all(fs::temp_directory_path() / ("quorvane-bench-startup-" + std::to_string(::getpid())));
        });
        return made;
    }();
    return folder;
}

// The probe's start in the scratch folder, with the home's environment: its CPU time (user and
// system) and wall time, in seconds.
struct ProcessTimes {
    double cpu = 0;
    double wall = 0;
};

ProcessTimes runProbe(const std::vector<std::string>& arguments, const fs::path& home)
{
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("WINEPREFIX");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    std::vector<std::string> all{QUORVANE_STARTUP_PROBE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start the probe");
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the probe failed (or the chooser would have shown)");
    const auto seconds = [](timeval time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), wall};
}

struct Home {
    fs::path home;
    std::optional<fs::path> given; // --prefix
};

fs::path gameName(const char* kind, int n)
{
    std::string number = std::to_string(10000 + n);
    return std::string(kind) + "-" + number;
}

Home lutris1000Given()
{
    const fs::path home = benchFolder() / "lutris1000";
    for (int n = 0; n < 1000; ++n) {
        const fs::path prefix = home / "Games" / gameName("game", n);
        makeWinePrefix(prefix, "win64", GameInstall::Installed);
        writeFile(home / ".config/lutris/games" / (gameName("game", n).string() + ".yml"),
                  "game:\n  exe: drive_c/Game/game.exe\n  prefix: " + prefix.string()
                      + "\nsystem:\n  disable_runtime: false\nwine:\n  dxvk: true\n");
    }
    return {home, home / "Games" / gameName("game", 500)};
}

Home givenAlone()
{
    const fs::path home = benchFolder() / "alone";
    makeWinePrefix(home / "Games/game", "win64", GameInstall::Installed);
    return {home, home / "Games/game"};
}

// Keys after the first ones, so that system.reg has the size of a booted prefix's (1.5 MB).
void growSystemReg(const fs::path& prefix)
{
    std::string keys;
    for (int n = 0; keys.size() < (std::size_t{1500} << 10); ++n)
        keys += "\n[Software\\\\Classes\\\\CLSID\\\\{" + std::to_string(10000000 + n)
                + "-0000-0000-C000-000000000046}] 1700000000\n#time=1da1b2c3d4e5f60\n@=\"Component " + std::to_string(n)
                + "\"\n\"ThreadingModel\"=\"Both\"\n";
    std::ofstream(prefix / "system.reg", std::ios::binary | std::ios::app) << keys;
}

Home mixed75(const char* name, bool booted)
{
    const fs::path home = benchFolder() / name;
    const auto makeWinePrefix = [booted](const fs::path& prefix, std::string_view arch, GameInstall game) {
        quorvane::tests::makeWinePrefix(prefix, arch, game);
        if (booted)
            growSystemReg(prefix);
    };
    for (int n = 0; n < 20; ++n) {
        const fs::path prefix = home / "Games" / gameName("lutris", n);
        makeWinePrefix(prefix, "win64", n == 7 ? GameInstall::Installed : GameInstall::None);
        writeFile(home / ".config/lutris/games" / (gameName("lutris", n).string() + ".yml"),
                  "game:\n  prefix: " + prefix.string() + "\nwine:\n  version: lutris-7.2\n");
        const fs::path bottle = home / ".local/share/bottles/bottles" / gameName("bottle", n);
        makeWinePrefix(bottle, "win64", GameInstall::None);
        writeFile(bottle / "bottle.yml", "Name: b\nRunner: sys-wine-9.0\nArch: win64\n");
        makeWinePrefix(home / ".local/share/Steam/steamapps/compatdata" / std::to_string(220000 + n) / "pfx", "win64",
                       GameInstall::None);
    }
    for (int n = 0; n < 15; ++n) {
        const fs::path prefix = home / "Games/Heroic/Prefixes/default" / gameName("heroic", n);
        makeWinePrefix(prefix, "win64", GameInstall::None);
        const std::string app = gameName("heroic", n).string();
        writeFile(home / ".config/heroic/GamesConfig" / (app + ".json"),
                  "{\"" + app + "\": {\"winePrefix\": \"" + prefix.string() + "\"}}");
    }
    return {home, {}};
}

Home steam10000()
{
    const fs::path home = benchFolder() / "steam10000";
    for (int n = 0; n < 10000; ++n)
        makeWinePrefix(home / ".local/share/Steam/steamapps/compatdata" / std::to_string(100000 + n) / "pfx", "win64",
                       n == 1 ? GameInstall::Installed : GameInstall::None);
    return {home, {}};
}

const Home& homeOf(const std::string& name, const std::function<Home()>& make)
{
    static std::map<std::string, Home> made;
    auto at = made.find(name);
    if (at == made.end())
        at = made.emplace(name, make()).first;
    return at->second;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void measureStartUp(benchmark::State& state, const Home& home)
{
    const fs::path work = benchFolder() / "work";
    fs::create_directories(work);
    fs::current_path(work); // the window reads and writes its settings file here
    std::vector<std::string> start{"quorvane", (benchFolder() / "settings").string()};
    if (home.given)
        start.insert(start.end(), {"--prefix", home.given->string()});
    // Once each before measuring: the files come into the page cache.
    runProbe({"bare"}, home.home);
    runProbe(start, home.home);
    std::vector<double> bareCpu, startCpu, bareWall, startWall, extra;
    for (auto _ : state) {
        const ProcessTimes bare = runProbe({"bare"}, home.home);
        const ProcessTimes started = runProbe(start, home.home);
        bareCpu.push_back(bare.cpu);
        startCpu.push_back(started.cpu);
        bareWall.push_back(bare.wall);
        startWall.push_back(started.wall);
        extra.push_back(started.wall - bare.wall);
        state.SetIterationTime(started.wall);
    }
    state.counters["bare_cpu_ms"] = median(bareCpu) * 1e3;
    state.counters["start_cpu_ms"] = median(startCpu) * 1e3;
    state.counters["x_bare_cpu"] = median(startCpu) / median(bareCpu);
    state.counters["x_bare"] = median(startWall) / median(bareWall);
    state.counters["extra_ms"] = median(extra) * 1e3;
}

void StartUpGivenAlone(benchmark::State& state)
{
    measureStartUp(state, homeOf("alone", givenAlone));
}

void StartUpGiven1000Lutris(benchmark::State& state)
{
    measureStartUp(state, homeOf("lutris1000", lutris1000Given));
}

void StartUpMixed75(benchmark::State& state)
{
    measureStartUp(state, homeOf("mixed75", [] { return mixed75("mixed75", false); }));
}

void StartUpMixed75Booted(benchmark::State& state)
{
    measureStartUp(state, homeOf("mixed75booted", [] { return mixed75("mixed75booted", true); }));
}

void StartUpSteam10000(benchmark::State& state)
{
    measureStartUp(state, homeOf("steam10000", steam10000));
}

BENCHMARK(StartUpGivenAlone)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(StartUpGiven1000Lutris)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(StartUpMixed75)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(StartUpMixed75Booted)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(StartUpSteam10000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
