/*
 * Finds out a Wine's release by running it with --version and reading the answer.
 * installedWineRelease resolves the program's name to a file, wineRelease looks that file up in a
 * process-wide cache, and on a miss askVersion starts the child and hands its output to
 * parseWineVersion. The cache is shared between threads under a mutex.
 */
#include "game/wine/running/wine_release.h"

#include "game/wine/running/helper/child_process.h"
#include "game/wine/running/wine_programs.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <utility>
#include <vector>

extern char** environ;

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// Takes the number off the front of text; when there is none, or it does not fit an int, text
// stays as it was.
bool readNumber(std::string_view& text, int& number)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end == text.data())
        return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

std::optional<WineRelease> askVersion(const fs::path& program)
{
    std::vector<std::string> env;
    // An inherited WINEDEBUG is dropped so that it cannot compete with the quiet one added below.
    for (char** entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with("WINEDEBUG="))
            env.emplace_back(*entry);
    env.emplace_back("WINEDEBUG=-all");
    const ChildCommand command{program.string(), {program.string(), "--version"}, env};
    // A launcher's wrapper may print lines of its own first: the whole output is read.
    const ChildExchange answer = exchangeWithChild(
        command, {}, [](std::string_view) { return false; },
        std::chrono::steady_clock::now() + std::chrono::seconds(10));
    if (answer.end != ChildExchange::End::Answered && answer.end != ChildExchange::End::Exited)
        return std::nullopt;
    return parseWineVersion(answer.output);
}

} // namespace

std::optional<WineRelease> parseWineVersion(std::string_view output)
{
    std::size_t at = output.find("wine-");
    // Skips a "wine-" with no digit after it: in "wine-staging wine-9.0" the match at 0 fails and
    // the one at 13 is taken.
    while (at != std::string_view::npos && (at + 5 >= output.size() || output[at + 5] < '0' || output[at + 5] > '9'))
        at = output.find("wine-", at + 1);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view line = output.substr(at);
    line = line.substr(0, line.find('\n'));
    line.remove_prefix(5);
    WineRelease release;
    if (!readNumber(line, release.major))
        return std::nullopt;
    // "wine-10" keeps minor 0, but "wine-10." counts as naming no release.
    if (line.starts_with('.')) {
        line.remove_prefix(1);
        if (!readNumber(line, release.minor))
            return std::nullopt;
    }
    release.debian = line.find("(Debian ") != std::string_view::npos;
    return release;
}

std::optional<WineRelease> wineRelease(const fs::path& program)
{
    struct stat info {};
    if (::stat(program.c_str(), &info) != 0)
        return std::nullopt;
    // A Wine replaced in place by an upgrade is asked again.
    using Key = std::tuple<std::string, off_t, std::int64_t, long>;
    const Key key{program.string(), info.st_size, static_cast<std::int64_t>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec};
    static std::mutex guard;
    static std::map<Key, std::optional<WineRelease>> known;
    {
        const std::lock_guard lock(guard);
        if (const auto found = known.find(key); found != known.end())
            return found->second;
    }
    // Asked without the lock, so a slow program does not hold up lookups of others. Two threads
    // may then ask the same one, and emplace keeps the first answer. A failed answer is kept too,
    // until the file changes.
    const std::optional<WineRelease> release = askVersion(program);
    const std::lock_guard lock(guard);
    known.emplace(key, release);
    return release;
}

std::optional<WineRelease> installedWineRelease()
{
    // stat does not search PATH, so the name must become a path first.
    const std::optional<fs::path> program = findInPath(wineProgram());
    return program ? wineRelease(*program) : std::nullopt;
}

} // namespace quorvane
