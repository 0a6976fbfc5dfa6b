// The registry of a booted Wine prefix without a server, as the handlers use it: a machine-wide
// write ("Server List", what the legacy address editor saves), a machine-wide read ("Program",
// what Run reads) and the gateway list into user.reg (Save). Each iteration also runs the floor
// (one read of the file; for a write also a temporary file of the same size, fsync and rename)
// right before the operation, so the ratio x_floor = operation / floor holds on a noisy machine.
//
// The registry files come from $QUORVANE_BENCH_PREFIX, else from a prefix that is booted once
// with wineboot in ./bench-prefix (about a minute); they are copied into a scratch folder.

#include "booted_prefix.h"
#include "game/registry_access.h"
#include "game/wine/registry/wine_prefix_registry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace quorvane;
using quorvane::bench::bootedPrefix;
namespace fs = std::filesystem;

namespace {

// A scratch prefix holding copies of the booted prefix's registry files.
class ScratchCopy {
public:
    ScratchCopy()
    {
        std::string pattern = (fs::temp_directory_path() / "quorvane-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        for (const char* file : {"system.reg", "user.reg"})
            fs::copy_file(bootedPrefix() / file, folder_ / file);
    }
    ~ScratchCopy() { fs::remove_all(folder_); }
    const fs::path& path() const { return folder_; }

private:
    fs::path folder_;
};

std::string readOnce(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    std::string content(static_cast<std::size_t>(st.st_size), '\0');
    const ssize_t got = ::read(fd, content.data(), content.size());
    ::close(fd);
    content.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return content;
}

void floorRead(const fs::path& file)
{
    benchmark::DoNotOptimize(readOnce(file));
}

void floorWrite(const fs::path& file)
{
    const std::string content = readOnce(file);
    const fs::path temporary = file.parent_path() / ".floor.tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::fsync(fd);
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), file.c_str()) != 0)
        throw std::runtime_error("floor write failed");
}

double seconds(const std::chrono::steady_clock::time_point& from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

template <class Floor, class Operation>
void againstFloor(benchmark::State& state, Floor floor, Operation operation)
{
    double floorTotal = 0, operationTotal = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        floor();
        floorTotal += seconds(start);
        start = std::chrono::steady_clock::now();
        operation();
        const double took = seconds(start);
        operationTotal += took;
        state.SetIterationTime(took);
    }
    state.counters["floor_ms"] = floorTotal * 1000 / static_cast<double>(state.iterations());
    state.counters["x_floor"] = operationTotal / floorTotal;
}

void MachineWideWrite(benchmark::State& state)
{
    const ScratchCopy prefix;
    const fs::path system = prefix.path() / "system.reg";
    int round = 0;
    againstFloor(
        state, [&] { floorWrite(system); },
        [&] {
            WinePrefixRegistry backend(prefix.path()); // a handler's first look at the file
            TRegistry registry(backend);
            registry.setRootKey(RootKey::LocalMachine);
            registry.OpenKey("\\Software\\Battle.Net\\Configuration");
            registry.WriteString("Server List", "server" + std::to_string(++round % 2) + ".example");
        });
}

void MachineWideRead(benchmark::State& state)
{
    const ScratchCopy prefix;
    const fs::path system = prefix.path() / "system.reg";
    {
        WinePrefixRegistry backend(prefix.path());
        TRegistry registry(backend);
        registry.setRootKey(RootKey::LocalMachine);
        registry.OpenKey("\\Software\\Blizzard Entertainment\\Starcraft\\");
        registry.WriteString("Program", "C:\\Program Files\\Starcraft\\StarCraft.exe");
    }
    againstFloor(
        state, [&] { floorRead(system); },
        [&] {
            WinePrefixRegistry backend(prefix.path());
            TRegistry registry(backend);
            registry.setRootKey(RootKey::LocalMachine);
            registry.OpenKey("\\Software\\Blizzard Entertainment\\Starcraft\\");
            if (registry.ReadString("Program").empty())
                throw std::runtime_error("Program not read");
        });
}

void UserGatewayListWrite(benchmark::State& state)
{
    const ScratchCopy prefix;
    const fs::path user = prefix.path() / "user.reg";
    std::string gateways = std::string("1001\0"
                                       "01\0",
                                       8);
    for (int i = 0; i < 14; ++i)
        gateways += "server" + std::to_string(i) + ".example" + std::string("\0-9\0Name\0", 9);
    int round = 0;
    againstFloor(
        state, [&] { floorWrite(user); },
        [&] {
            WinePrefixRegistry backend(prefix.path());
            TRegistry registry(backend);
            registry.OpenKey("\\Software\\Battle.Net\\Configuration");
            gateways[5] = static_cast<char>('0' + ++round % 2);
            registry.WriteBinaryData("Battle.net gateways", gateways);
        });
}

} // namespace

BENCHMARK(MachineWideWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(MachineWideRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(UserGatewayListWrite)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
