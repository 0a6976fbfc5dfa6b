// The settings file's operations on generated files of 1,000 / 10,000 / 100,000 labels, each
// against its floor, which runs right before it in every iteration: one read of the file (a
// whole-file read), or for a write one read plus a temporary file of the same size, fsync and
// rename. The counter
// "x_floor" is the operation's median time over the floor's median time; "x_floor_cpu" the same
// for this thread's CPU time (user and system), which a busy machine disturbs less.

#include "support/atomic_file.h"
#include "slots/builtin_servers.h"
#include "slots/settings_file.h"
#include "slots/slot_table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path benchFolder()
{
    static const fs::path folder = [] {
        const fs::path made = fs::temp_directory_path() / ("quorvane-bench-" + std::to_string(::getpid()));
        fs::create_directories(made);
        std::atexit(
            [] { fs::remove_all(fs::temp_directory_path() / ("quorvane-bench-" + std::to_string(::getpid()))); });
        return made;
    }();
    return folder;
}

// The database first (built-in servers, then generated ones), the twenty slot keys last.
std::string settingsText(int labels)
{
    std::string text = "[Database Name]\r\n";
    for (const auto& server : quorvane::builtinServers)
        text += std::string(server.label) + "=" + server.address + "\r\n";
    for (int n = 0; n < labels; ++n) {
        const std::string id = std::to_string(100000 + n);
        text += "Server " + id + "=host-" + id + ".gateway.example\r\n";
    }
    text += "[Server Name]\r\n";
    for (int n = 1; n <= 10; ++n)
        text += "ServerN" + std::to_string(n) + "=Server " + std::to_string(100000 + n) + "\r\n";
    text += "[Server IP]\r\n";
    for (int n = 1; n <= 10; ++n)
        text += "ServerIP" + std::to_string(n) + "=host-" + std::to_string(100000 + n) + ".gateway.example\r\n";
    return text;
}

// Two files of the same text: switching between them makes every operation find the file
// changed (cold); staying on one lets the store reuse what it parsed (warm).
const std::vector<std::string>& settingsFiles(int labels)
{
    static std::map<int, std::vector<std::string>> made;
    auto [at, isNew] = made.try_emplace(labels);
    if (isNew) {
        const std::string text = settingsText(labels);
        for (const char* name : {"a.ini", "b.ini"}) {
            const fs::path path = benchFolder() / (std::to_string(labels) + name);
            std::ofstream(path, std::ios::binary) << text;
            at->second.push_back(path.string());
        }
        // A file changed within the file system's time granularity is never reused.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return at->second;
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double cpuNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Sample {
    double wall = 0;
    double cpu = 0;
};

// Wall time and this thread's CPU time (user and system): on a shared machine the CPU time
// is what other programs disturb least.
Sample timedBoth(const std::function<void()>& work)
{
    const double cpuStart = cpuNow();
    const auto start = Clock::now();
    work();
    return {std::chrono::duration<double>(Clock::now() - start).count(), cpuNow() - cpuStart};
}

struct Ratio {
    double wall = 0;
    double cpu = 0;
};

Ratio medians(const std::vector<Sample>& samples)
{
    std::vector<double> wall, cpu;
    for (const Sample& sample : samples) {
        wall.push_back(sample.wall);
        cpu.push_back(sample.cpu);
    }
    return {median(wall), median(cpu)};
}

// The floor of a read: one whole-file read.
std::function<void()> floorRead(const std::string& path, int times = 1)
{
    return [path, times] {
        for (int i = 0; i < times; ++i)
            benchmark::DoNotOptimize(quorvane::readWholeFile(path));
    };
}

// The floor of a write: one read, then a temporary file of the same size, fsync and rename.
std::function<void()> floorWrite(const std::string& path)
{
    return [path] {
        const std::string content = quorvane::readWholeFile(path).value_or("");
        const std::string copy = path + ".floor";
        const std::string temporary = copy + ".tmp";
        FILE* file = std::fopen(temporary.c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), file);
        std::fflush(file);
        ::fsync(::fileno(file));
        std::fclose(file);
        std::rename(temporary.c_str(), copy.c_str());
    };
}

// Runs the floor and then `operation` once per iteration, so that both meet the same moment of
// a shared machine, and reports the operation's median against the floor's.
void measure(benchmark::State& state, const std::function<void()>& floor, const std::function<void(int)>& operation)
{
    std::vector<Sample> floors, samples;
    int iteration = 0;
    for (auto _ : state) {
        const int n = iteration++;
        floors.push_back(timedBoth(floor));
        samples.push_back(timedBoth([&] { operation(n); }));
        state.SetIterationTime(samples.back().wall);
    }
    const Ratio floorTook = medians(floors), took = medians(samples);
    state.counters["floor_ms"] = floorTook.wall * 1e3;
    state.counters["median_ms"] = took.wall * 1e3;
    state.counters["x_floor"] = took.wall / floorTook.wall;
    state.counters["x_floor_cpu"] = took.cpu / floorTook.cpu;
}

// What the window does at start: the twenty slot keys read in one operation, then the 23
// built-in servers written in one, all already stored. Floor: two reads of the file.
void BM_SettingsStartup(benchmark::State& state)
{
    const auto& paths = settingsFiles(static_cast<int>(state.range(0)));
    measure(state, floorRead(paths[0], 2), [&](int n) {
        quorvane::TIniFile ini(paths[n % 2]); // a file not yet parsed, as at start
        benchmark::DoNotOptimize(quorvane::loadSlots(ini));
        quorvane::seedServerDatabase(ini);
    });
}

// The drop-down's key list, the file unchanged since the last operation (warm) or changed (cold).
void BM_SettingsKeyList(benchmark::State& state)
{
    const std::string& path = settingsFiles(static_cast<int>(state.range(0)))[0];
    measure(state, floorRead(path),
            [&](int) { benchmark::DoNotOptimize(quorvane::TIniFile(path).ReadSection("Database Name")); });
}

void BM_SettingsKeyListCold(benchmark::State& state)
{
    const auto& paths = settingsFiles(static_cast<int>(state.range(0)));
    measure(state, floorRead(paths[0]),
            [&](int n) { benchmark::DoNotOptimize(quorvane::TIniFile(paths[n % 2]).ReadSection("Database Name")); });
}

// One read of the last slot key, the file changed since the last operation.
void BM_SettingsReadNearEndCold(benchmark::State& state)
{
    const auto& paths = settingsFiles(static_cast<int>(state.range(0)));
    measure(state, floorRead(paths[0]), [&](int n) {
        benchmark::DoNotOptimize(quorvane::TIniFile(paths[n % 2]).ReadString("Server IP", "ServerIP10", ""));
    });
}

// Enter with a new address for an existing label: a real write of the whole file.
void BM_SettingsWrite(benchmark::State& state)
{
    const std::string& path = settingsFiles(static_cast<int>(state.range(0)))[0];
    measure(state, floorWrite(path), [&](int n) {
        quorvane::TIniFile(path).WriteString("Database Name", "Nuri", n % 2 ? "a.example" : "b.example");
    });
}

// The same database in the other encodings a file keeps: labels with letters beyond ASCII in
// UTF-8 and in Windows-1252 (names decoded and folded one letter at a time), and the ASCII file
// as UTF-16 (converted whole on reading, back on writing).
enum Encoding { Utf8Letters, Windows1252Letters, Utf16 };

std::string encodedText(int labels, Encoding encoding)
{
    std::string text = settingsText(labels);
    if (encoding == Utf16) {
        std::string bytes = "\xFF\xFE";
        for (const char c : text)
            bytes.append({c, '\0'});
        return bytes;
    }
    // "Server 1" becomes "Sérveur 1": two bytes of UTF-8 for the letter, one of Windows-1252.
    const std::string letter = encoding == Utf8Letters ? "\xC3\xA9" : "\xE9";
    const std::string label = "S" + letter + "rveur ";
    for (std::size_t at = 0; (at = text.find("Server ", at)) != std::string::npos; at += label.size())
        text.replace(at, 7, label);
    return text;
}

const std::vector<std::string>& encodedFiles(int labels, Encoding encoding)
{
    static std::map<std::pair<int, int>, std::vector<std::string>> made;
    auto [at, isNew] = made.try_emplace({labels, encoding});
    if (isNew) {
        const std::string text = encodedText(labels, encoding);
        for (const char* name : {"a.ini", "b.ini"}) {
            const fs::path path = benchFolder() / (std::to_string(labels) + "-" + std::to_string(encoding) + name);
            std::ofstream(path, std::ios::binary) << text;
            at->second.push_back(path.string());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return at->second;
}

void BM_SettingsKeyListColdEncoded(benchmark::State& state)
{
    const auto& paths = encodedFiles(static_cast<int>(state.range(0)), static_cast<Encoding>(state.range(1)));
    measure(state, floorRead(paths[0]),
            [&](int n) { benchmark::DoNotOptimize(quorvane::TIniFile(paths[n % 2]).ReadSection("Database Name")); });
}

void BM_SettingsWriteEncoded(benchmark::State& state)
{
    const std::string& path = encodedFiles(static_cast<int>(state.range(0)), static_cast<Encoding>(state.range(1)))[0];
    measure(state, floorWrite(path), [&](int n) {
        quorvane::TIniFile(path).WriteString("Database Name", "Nuri", n % 2 ? "a.example" : "b.example");
    });
}

void encodings(benchmark::internal::Benchmark* benchmark)
{
    for (const int encoding : {Utf8Letters, Windows1252Letters, Utf16})
        benchmark->Args({100000, encoding});
    benchmark->Unit(benchmark::kMillisecond)->UseManualTime();
}

void sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();
}

BENCHMARK(BM_SettingsStartup)->Apply(sizes);
BENCHMARK(BM_SettingsKeyList)->Apply(sizes);
BENCHMARK(BM_SettingsKeyListCold)->Apply(sizes);
BENCHMARK(BM_SettingsReadNearEndCold)->Apply(sizes);
BENCHMARK(BM_SettingsWrite)->Apply(sizes);
BENCHMARK(BM_SettingsKeyListColdEncoded)->Apply(encodings);
BENCHMARK(BM_SettingsWriteEncoded)->Apply(encodings);

} // namespace
