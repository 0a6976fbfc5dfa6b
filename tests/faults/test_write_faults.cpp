// Every write path of the program with one file-system call failing in turn, and the states a
// crash would leave after each call.
//
// The write runs in tests/faults/fault_driver under the preload library fault_shim.cpp, which
// counts the calls made on the scratch folder and makes call N fail (EIO; ENOSPC and EINTR where
// a call can meet them; a short write; a kill), for N = 1 until the write makes no call N. After
// each run the file must hold the old or the new bytes exactly, the write must have reported
// failure exactly when the new bytes are not there, the file's links, owner and mode are as
// before, and the next write must succeed and leave no temporary file. The library also records
// every change to the files; replaying the record with only what was synced (a file's data by
// fsync, a folder's names by an fsync of the folder) gives the folder a crash would leave after
// each call, and that must read as the old or the new file too.
//
// ctest runs a short sweep: one change per write path (a shorter text; on the in-place paths a
// shorter, an equal and a longer one), each call failing once, with the faults that fit it taken
// in turn, except the calls that change a file written in place, where every fault is tried. The full sweep (every change, every fault at every
// call) runs with QUORVANE_FAULTS=full (./build.sh faults).

#include "core/files/file_edit.h"
#include "support/registry_file_model.h"
#include "slots/settings_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

constexpr uid_t nobodyId = 65534;

bool fullSweep()
{
    const char* mode = std::getenv("QUORVANE_FAULTS");
    return mode && std::string(mode) == "full";
}

std::optional<std::string> contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void put(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

void own(const fs::path& path, mode_t mode)
{
    if (::geteuid() == 0)
        (void)!::lchown(path.c_str(), nobodyId, nobodyId);
    if (!fs::is_symlink(path))
        ::chmod(path.c_str(), mode);
}

// ---- running the write ----

struct DriverRun {
    int status = -1; // exit status; -1 when killed
    bool killed = false;
    bool hung = false;
    std::string output;
};

DriverRun runDriver(const std::vector<std::string>& args, const std::vector<std::string>& environment)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        for (const std::string& setting : environment)
            ::putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> argv;
        std::string driver = QUORVANE_FAULT_DRIVER;
        argv.push_back(driver.data());
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(driver.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    DriverRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        pollfd ready{out[0], POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0) {
            run.hung = true;
            ::kill(child, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.killed = WIFSIGNALED(status);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// ---- the folder, as it is and as a crash would leave it ----

struct Entry {
    enum Type { File, Link, Folder } type = File;
    std::string inode; // a file's content key: inode number and generation
    std::string link;
};

struct Tree {
    std::map<std::string, Entry> entries;       // by absolute path
    std::map<std::string, std::string> content; // by content key

    // The file the path leads to, links followed; nothing when it is missing.
    std::optional<std::string> fileAt(std::string path) const
    {
        for (int hops = 0; hops < 40; ++hops) {
            const auto it = entries.find(path);
            if (it == entries.end() || it->second.type == Entry::Folder)
                return std::nullopt;
            if (it->second.type == Entry::File) {
                const auto data = content.find(it->second.inode);
                return data == content.end() ? std::string() : data->second;
            }
            const fs::path link(it->second.link);
            path = (link.is_absolute() ? link : fs::path(path).parent_path() / link).lexically_normal().string();
        }
        return std::nullopt;
    }
};

Tree scan(const fs::path& root)
{
    Tree tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        if (::lstat(item.path().c_str(), &st) != 0)
            continue;
        Entry entry;
        if (S_ISLNK(st.st_mode)) {
            entry.type = Entry::Link;
            entry.link = fs::read_symlink(item.path()).string();
        } else if (S_ISDIR(st.st_mode)) {
            entry.type = Entry::Folder;
        } else {
            entry.inode = std::to_string(st.st_ino) + "#0";
            tree.content[entry.inode] = contentOf(item.path()).value_or("");
        }
        tree.entries[item.path().string()] = entry;
    }
    return tree;
}

std::string bytesOf(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The record of one run, replayed twice: everything (the files as the process left them) and
// only what was synced (the files as a crash would leave them).
class Replay {
public:
    explicit Replay(const Tree& start)
        : all_(start)
        , synced_(start)
    {
        for (const auto& [path, entry] : start.entries)
            if (entry.type == Entry::File)
                current_[entry.inode.substr(0, entry.inode.find('#'))] = entry.inode;
    }

    // Applies one effect line; false when it names a file the record never introduced.
    bool apply(const std::string& line)
    {
        std::istringstream in(line);
        std::string what, a, b, c;
        in >> what >> a >> b >> c;
        if (what == "create") {
            const std::string key = b + "#" + std::to_string(++generation_);
            current_[b] = key;
            all_.entries[a] = Entry{Entry::File, key, {}};
            all_.content[key].clear();
            synced_.content[key].clear();
        } else if (what == "write" || what == "size" || what == "sync") {
            const auto it = current_.find(a);
            if (it == current_.end())
                return false;
            std::string& data = all_.content[it->second];
            if (what == "write") {
                const std::size_t offset = std::stoull(b);
                const std::string bytes = bytesOf(c);
                if (data.size() < offset + bytes.size())
                    data.resize(offset + bytes.size(), '\0');
                data.replace(offset, bytes.size(), bytes);
            } else if (what == "size") {
                data.resize(std::stoull(b), '\0');
            } else {
                synced_.content[it->second] = data;
            }
        } else if (what == "syncdir") {
            std::erase_if(synced_.entries, [&](const auto& item) { return fs::path(item.first).parent_path() == a; });
            for (const auto& [path, entry] : all_.entries)
                if (fs::path(path).parent_path() == a)
                    synced_.entries[path] = entry;
        } else if (what == "rename") {
            const auto it = all_.entries.find(a);
            if (it == all_.entries.end())
                return false;
            all_.entries[b] = it->second;
            all_.entries.erase(a);
        } else if (what == "unlink") {
            all_.entries.erase(a);
        } else {
            return false;
        }
        return true;
    }

    const Tree& all() const { return all_; }
    const Tree& synced() const { return synced_; }

private:
    Tree all_, synced_;
    std::map<std::string, std::string> current_; // inode number -> content key
    int generation_ = 0;
};

struct Call {
    std::string number;
    std::string name;
    std::string fits;
    std::string outcome;
};

// "call <n> <name> <fits> <outcome>"
Call callOf(const std::string& line)
{
    std::istringstream words(line);
    std::string word;
    Call call;
    words >> word >> call.number >> call.name >> call.fits >> call.outcome;
    return call;
}

// ---- the write paths ----

enum class Format { Settings, Registry };

struct Scenario {
    std::string path;   // the write path
    std::string change; // what the write does to the file's length
    Format format;
    std::function<void(const fs::path& root)> setUp;
    std::string target;                   // the file whose bytes change, relative to the root
    std::vector<std::string> write, next; // driver arguments; "{root}" stands for the root
    bool asNobody = false;
};

// A write in place decides its outcome at the calls that change the file: the short sweep tries
// every fault there, so that no fault kind goes untried on either in-place path.
bool inPlace(const Scenario& scenario)
{
    return scenario.path.ends_with("in place");
}

bool changesTheFile(const std::string& call)
{
    return call == "write" || call == "pwrite" || call == "ftruncate" || call == "fallocate";
}

// The short sweep takes a shorter text on each path, and on the paths that write in place a
// shorter, an equal and a longer one: each of them meets an edit that cuts the file before it
// writes in another way.
bool inShortSweep(const Scenario& scenario)
{
    return scenario.change == "shorter" || (inPlace(scenario) && !scenario.change.ends_with("hard link"));
}

const std::string kSettings = "[Server Name]\nServerN1=Aus-1\nServerN2=B.W.L\n\n[Server IP]\nServerIP1=aus.example\n"
                              "ServerIP2=bwl.example\nServerIP3=za.example\n\n[Database Name]\nAus-1=aus.example\n"
                              "Nuri=nuri.example\n";
// The prefix's machine-wide file, which makes the folder a Wine prefix; the writes never touch it.
const std::string kSystemReg = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n";
const std::string kUserReg =
    "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
    "\n[Software\\\\Battle.Net\\\\Configuration] 1797389115\n#time=1dd8d077aa20cae\n"
    "\"Battle.net gateways\"=hex:31,30,30,31\n"
    "\n[Software\\\\Z] 1797389115\n#time=1dd8d077aa20cae\n\"Keep\"=\"me\"\n";

std::vector<Scenario> scenarios()
{
    struct Change {
        const char* name;
        const char* address;  // for ServerIP2, now "bwl.example"
        const char* gateways; // for "Battle.net gateways", now "1001"
    };
    const Change changes[] = {{"longer", "bwl-gateway.battle.example", "1001 uswest.battle.net"},
                              {"same length", "bwx.example", "1002"},
                              {"shorter", "b.example", "10"}};
    std::vector<Scenario> all;
    const auto settingsWrite = [](const char* folder, const char* value) {
        return std::vector<std::string>{"settings", std::string("{root}/") + folder, "Server IP", "ServerIP2", value};
    };
    const auto settingsNext = [](const char* folder) {
        return std::vector<std::string>{"--check",   "settings",  std::string("{root}/") + folder,
                                        "Server IP", "ServerIP9", "next.example"};
    };
    for (const Change& change : changes) {
        all.push_back({"settings, rename", change.name, Format::Settings,
                       [](const fs::path& root) {
                           fs::create_directories(root / "game");
                           own(root / "game", 0755);
                           put(root / "game/Quorvane.ini", kSettings);
                           own(root / "game/Quorvane.ini", 0640);
                       },
                       "game/Quorvane.ini", settingsWrite("game", change.address), settingsNext("game")});
        all.push_back({"settings, through a link", change.name, Format::Settings,
                       [](const fs::path& root) {
                           fs::create_directories(root / "game");
                           fs::create_directories(root / "targets");
                           own(root / "targets", 0755);
                           put(root / "targets/real.ini", kSettings);
                           own(root / "targets/real.ini", 0600);
                           fs::create_symlink("../targets/real.ini", root / "game/Quorvane.ini");
                       },
                       "targets/real.ini", settingsWrite("game", change.address), settingsNext("game")});
        all.push_back({"settings, in place", change.name, Format::Settings,
                       [](const fs::path& root) {
                           fs::create_directories(root / "game");
                           put(root / "game/Quorvane.ini", kSettings);
                           own(root / "game/Quorvane.ini", 0644);
                           own(root / "game", 0555);
                       },
                       "game/Quorvane.ini", settingsWrite("game", change.address), settingsNext("game"), true});
        all.push_back({"registry, rename",
                       change.name,
                       Format::Registry,
                       [](const fs::path& root) {
                           fs::create_directories(root / "prefix");
                           put(root / "prefix/system.reg", kSystemReg);
                           put(root / "prefix/user.reg", kUserReg);
                           own(root / "prefix/user.reg", 0644);
                       },
                       "prefix/user.reg",
                       {"registry", "{root}/prefix", change.gateways},
                       {"--check", "registry", "{root}/prefix", "9999"}});
        all.push_back({"registry, in place",
                       change.name,
                       Format::Registry,
                       [](const fs::path& root) {
                           fs::create_directories(root / "prefix");
                           put(root / "prefix/system.reg", kSystemReg);
                           fs::create_directories(root / "elsewhere");
                           put(root / "elsewhere/user.reg", kUserReg);
                           own(root / "elsewhere/user.reg", 0644);
                           fs::create_symlink("../elsewhere/user.reg", root / "prefix/user.reg");
                       },
                       "elsewhere/user.reg",
                       {"registry", "{root}/prefix", change.gateways},
                       {"--check", "registry", "{root}/prefix", "9999"}});
    }
    all.push_back({"settings, rename", "new file", Format::Settings,
                   [](const fs::path& root) {
                       fs::create_directories(root / "game");
                       own(root / "game", 0755);
                   },
                   "game/Quorvane.ini", settingsWrite("game", "bwl.example"), settingsNext("game")});
    all.push_back({"registry, in place",
                   "shorter, hard link",
                   Format::Registry,
                   [](const fs::path& root) {
                       fs::create_directories(root / "prefix");
                       put(root / "prefix/system.reg", kSystemReg);
                       fs::create_directories(root / "elsewhere");
                       put(root / "elsewhere/user.reg", kUserReg);
                       own(root / "elsewhere/user.reg", 0644);
                       fs::create_hard_link(root / "elsewhere/user.reg", root / "prefix/user.reg");
                   },
                   "elsewhere/user.reg",
                   {"registry", "{root}/prefix", "10"},
                   {"--check", "registry", "{root}/prefix", "9999"}});
    return all;
}

// What a reader of the format makes of the bytes, for a file that is not byte for byte the old
// or the new one.
std::string readAs(Format format, const std::string& bytes, const fs::path& scratch)
{
    if (format == Format::Registry) {
        const std::optional<WineRegistryFile> file = WineRegistryFile::parse(bytes);
        if (!file)
            return "(not a registry file)";
        std::string seen;
        for (const auto& [key, name] : {std::pair{"Software\\Battle.Net\\Configuration", "Battle.net gateways"},
                                        std::pair{"Software\\Z", "Keep"}}) {
            const auto value = file->value(key, name);
            seen += value ? std::to_string(static_cast<int>(value->type)) + ":" + value->bytes + "|" : "-|";
        }
        return seen;
    }
    const fs::path file = scratch / "read-as.ini";
    put(file, bytes);
    TIniFile ini(file.string());
    std::string seen;
    for (const char* section : {"Server Name", "Server IP", "Database Name"})
        for (const std::string& key : ini.ReadSection(section))
            seen += std::string(section) + "/" + key + "=" + ini.ReadString(section, key, "") + "\n";
    return seen;
}

enum class Reads { Old, New, NewAndBlankLines, Other };

struct Tally {
    std::map<std::string, int> runs; // by fault
    int calls = 0;
    int crashStates = 0;
    std::map<Reads, int> after;   // what the file held after the runs
    std::map<Reads, int> crashes; // what the crash states held
    std::vector<std::string> findings;
};

const char* const kinds[] = {"eio", "enospc", "eintr", "short", "kill"};

char letterOf(const std::string& kind)
{
    return kind == "eio" ? 'E' : kind == "enospc" ? 'S' : kind == "eintr" ? 'I' : kind == "short" ? 'W' : 'K';
}

class WriteFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "quorvane-faults-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        root_ = base_ / "root";
        ::chmod(base_.c_str(), 0755);
        fs::create_directories(root_);
        ::chmod(root_.c_str(), 0755);
        now_ = std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    }
    void TearDown() override
    {
        std::error_code ignored;
        for (const auto& item : fs::recursive_directory_iterator(base_, ignored))
            if (item.is_directory(ignored) && !item.is_symlink(ignored))
                ::chmod(item.path().c_str(), 0755); // the folder of mode 0555 (ours when run as nobody)
        fs::remove_all(base_, ignored);
    }

    std::vector<std::string> withRoot(std::vector<std::string> args) const
    {
        for (std::string& arg : args)
            if (arg.starts_with("{root}"))
                arg = root_.string() + arg.substr(6);
        return args;
    }

    void prepare(const Scenario& scenario)
    {
        for (const auto& item : fs::directory_iterator(root_)) {
            ::chmod(item.path().c_str(), 0755);
            fs::remove_all(item.path());
        }
        scenario.setUp(root_);
        // The private folder where the lock of a prefix's registry file lives, under the root so
        // that its calls fail in turn too; the user's own, as the lock demands.
        fs::create_directories(runtime());
        ::chmod(runtime().c_str(), 0700);
        if (scenario.asNobody && ::geteuid() == 0)
            (void)!::chown(runtime().c_str(), 65534, 65534);
    }

    fs::path runtime() const { return (lockCallsCount_ ? root_ : base_) / "runtime"; }
    std::string runtimeSetting() const { return "XDG_RUNTIME_DIR=" + runtime().string(); }

    DriverRun runWrite(const Scenario& scenario, long at, const std::string& kind)
    {
        fs::remove(log());
        std::vector<std::string> args = withRoot(scenario.write);
        if (scenario.asNobody)
            args.insert(args.begin(), "--as-nobody");
        return runDriver(args, {"LD_PRELOAD=" QUORVANE_FAULT_SHIM, "QUORVANE_FAULT_ROOT=" + root_.string(),
                                "QUORVANE_FAULT_LOG=" + log().string(), "QUORVANE_FAULT_AT=" + std::to_string(at),
                                "QUORVANE_FAULT_KIND=" + kind, "QUORVANE_FAULT_NOW=" + now_, runtimeSetting()});
    }

    fs::path log() const { return base_ / "calls.log"; }

    // The calls of the last run, and its effects replayed; findings when the record does not
    // match the files as they are.
    std::vector<Call> replay(const Tree& start, const Scenario& scenario, const std::optional<std::string>& old,
                             const std::string& fresh, Tally& tally, const std::string& what)
    {
        std::vector<Call> calls;
        Replay replay(start);
        std::ifstream in(log());
        const std::string target = (root_ / scenario.target).string();
        for (std::string line; std::getline(in, line);) {
            if (!line.starts_with("call ")) {
                if (!replay.apply(line))
                    tally.findings.push_back(what + ": the record cannot be replayed at \"" + line.substr(0, 80)
                                             + "\"");
                continue;
            }
            const Call call = callOf(line);
            calls.push_back(call);
            // The folder as a crash right after this call would leave it.
            const Reads reads = classify(scenario, replay.synced().fileAt(target), old, fresh);
            ++tally.crashStates;
            ++tally.crashes[reads];
            if (reads == Reads::Other)
                tally.findings.push_back(what + ": a crash after call " + call.number + " (" + call.name + ") leaves "
                                         + describe(replay.synced().fileAt(target), old, fresh));
        }
        if (replay.all().fileAt(target) != contentOf(target))
            tally.findings.push_back(what + ": the record does not give the file as it is");
        return calls;
    }

    Reads classify(const Scenario& scenario, const std::optional<std::string>& bytes,
                   const std::optional<std::string>& old, const std::string& fresh)
    {
        if (bytes == old)
            return Reads::Old;
        if (bytes == fresh)
            return Reads::New;
        if (bytes && bytes->starts_with(fresh) && bytes->find_first_not_of("\r\n", fresh.size()) == std::string::npos
            && readAs(scenario.format, *bytes, base_) == readAs(scenario.format, fresh, base_))
            return Reads::NewAndBlankLines;
        return Reads::Other;
    }

    static std::string describe(const std::optional<std::string>& bytes, const std::optional<std::string>& old,
                                const std::string& fresh)
    {
        if (!bytes)
            return "no file";
        std::string text = std::to_string(bytes->size()) + " bytes (old " + std::to_string(old ? old->size() : 0)
                           + ", new " + std::to_string(fresh.size()) + "): ";
        std::string shown = bytes->size() > 160 ? bytes->substr(bytes->size() - 160) : *bytes;
        for (char& c : shown)
            if (c == '\n')
                c = '|';
        return text + "..." + shown;
    }

    struct Kept {
        std::map<std::string, std::string> links; // symbolic links and their targets
        std::optional<struct stat> target;
    };

    Kept kept(const Scenario& scenario) const
    {
        Kept now;
        for (const auto& item : fs::recursive_directory_iterator(root_))
            if (item.is_symlink())
                now.links[item.path().string()] = fs::read_symlink(item.path()).string();
        struct stat st {};
        if (::stat((root_ / scenario.target).c_str(), &st) == 0)
            now.target = st;
        return now;
    }

    void checkRun(const Scenario& scenario, long at, const std::string& kind, const std::optional<std::string>& old,
                  const std::string& fresh, const Kept& before, Tally& tally)
    {
        prepare(scenario);
        const Tree start = scan(root_);
        const std::string what =
            scenario.path + " (" + scenario.change + "), " + kind + " at call " + std::to_string(at);
        const DriverRun run = runWrite(scenario, at, kind);
        ++tally.runs[kind];
        if (run.hung) {
            tally.findings.push_back(what + ": the write hangs");
            return;
        }
        const std::vector<Call> calls = replay(start, scenario, old, fresh, tally, what);
        if (calls.size() < static_cast<std::size_t>(at) || calls[at - 1].outcome == "ok"
            || calls[at - 1].outcome.starts_with("error")) {
            tally.findings.push_back(what + ": the fault was not made (the calls differ from the first run)");
            return;
        }
        const std::optional<std::string> bytes = contentOf(root_ / scenario.target);
        const Reads reads = classify(scenario, bytes, old, fresh);
        ++tally.after[reads];
        if (kind == "kill" ? !run.killed : run.killed || (run.status != 0 && run.status != 1))
            tally.findings.push_back(what + ": the write ended with status " + std::to_string(run.status));
        if (reads == Reads::Other || (reads == Reads::NewAndBlankLines && kind != "kill"))
            tally.findings.push_back(what + ": the file holds " + describe(bytes, old, fresh));
        if (!run.killed && (run.status == 0) != (reads == Reads::New))
            tally.findings.push_back(what
                                     + (run.status == 0 ? ": reported success, but the file holds "
                                                        : ": reported failure, but the file holds ")
                                     + (reads == Reads::Old ? "the old bytes" : describe(bytes, old, fresh)));
        const Kept after = kept(scenario);
        if (after.links != before.links)
            tally.findings.push_back(what + ": a symbolic link was replaced");
        if (before.target && after.target
            && (after.target->st_mode != before.target->st_mode || after.target->st_uid != before.target->st_uid
                || after.target->st_gid != before.target->st_gid))
            tally.findings.push_back(what + ": the file's owner or mode changed");
        checkNextWrite(scenario, what, tally);
    }

    void checkNextWrite(const Scenario& scenario, const std::string& what, Tally& tally)
    {
        std::vector<std::string> args = withRoot(scenario.next);
        if (scenario.asNobody)
            args.insert(args.begin(), "--as-nobody");
        const DriverRun next = runDriver(args, {runtimeSetting()});
        if (next.status != 0)
            tally.findings.push_back(what + ": the next write ends with status " + std::to_string(next.status) + " "
                                     + next.output);
        const fs::path folder = (root_ / scenario.target).parent_path();
        for (const auto& item : fs::directory_iterator(folder))
            if (isOurTemporaryFile(item.path().filename(), (root_ / scenario.target).filename()))
                tally.findings.push_back(what + ": the next write leaves " + item.path().filename().string());
    }

    // Full: every fault at every call it fits. Short: one fault per call, taking the faults that
    // fit it in turn.
    Tally sweep(const Scenario& scenario, bool full)
    {
        Tally tally;
        prepare(scenario);
        const Tree start = scan(root_);
        const std::optional<std::string> old = contentOf(root_ / scenario.target);
        const Kept before = kept(scenario);
        const DriverRun first = runWrite(scenario, 0, "eio");
        const std::string name = scenario.path + " (" + scenario.change + ")";
        const std::optional<std::string> written = contentOf(root_ / scenario.target);
        if (first.status != 0 || !written || written == old) {
            tally.findings.push_back(name + ": the write without faults ends with status "
                                     + std::to_string(first.status) + " " + first.output);
            return tally;
        }
        const std::string fresh = *written;
        const std::vector<Call> calls = replay(start, scenario, old, fresh, tally, name + ", no fault");
        tally.calls = static_cast<int>(calls.size());
        for (std::size_t at = 1; at <= calls.size(); ++at) {
            std::vector<std::string> fitting;
            for (const char* kind : kinds)
                if (calls[at - 1].fits.find(letterOf(kind)) != std::string::npos)
                    fitting.push_back(kind);
            if (!full && !fitting.empty() && !(inPlace(scenario) && changesTheFile(calls[at - 1].name)))
                fitting = {fitting[at % fitting.size()]};
            for (const std::string& kind : fitting)
                checkRun(scenario, static_cast<long>(at), kind, old, *written, before, tally);
        }
        return tally;
    }

    // Runs the write paths named, prints what each sweep found and expects no findings.
    void sweepPaths(const std::vector<std::string>& paths)
    {
        const bool full = fullSweep();
        for (const Scenario& scenario : scenarios()) {
            if (std::find(paths.begin(), paths.end(), scenario.path) == paths.end()
                || (!full && !inShortSweep(scenario)))
                continue;
            const Tally tally = sweep(scenario, full);
            std::ostringstream line;
            line << scenario.path << " (" << scenario.change << "): " << tally.calls << " calls, runs:";
            for (const auto& [kind, count] : tally.runs)
                line << " " << kind << " " << count;
            const auto count = [](const std::map<Reads, int>& seen, Reads reads) {
                const auto it = seen.find(reads);
                return it == seen.end() ? 0 : it->second;
            };
            line << "; files after: old " << count(tally.after, Reads::Old) << ", new "
                 << count(tally.after, Reads::New) << ", new + blank lines "
                 << count(tally.after, Reads::NewAndBlankLines) << ", other " << count(tally.after, Reads::Other)
                 << "; crash states " << tally.crashStates << ": old " << count(tally.crashes, Reads::Old) << ", new "
                 << count(tally.crashes, Reads::New) << ", new + blank lines "
                 << count(tally.crashes, Reads::NewAndBlankLines) << ", other " << count(tally.crashes, Reads::Other)
                 << "; findings " << tally.findings.size();
            std::cout << line.str() << std::endl;
            for (const std::string& finding : tally.findings)
                ADD_FAILURE() << finding;
        }
    }

    fs::path base_, root_;
    std::string now_;
    bool lockCallsCount_ = true; // the private folder of the locks lies under the root
};

// A link whose examination fails (lstat or readlink) may be a link all the same: the write
// fails and reports it, and neither the link nor its target changes.
TEST_F(WriteFaults, ALinkThatCannotBeExaminedIsReportedNotReplaced)
{
    // Only the link's examinations fail here, not those of the locks' folder.
    lockCallsCount_ = false;
    for (const Scenario& scenario : scenarios()) {
        if ((scenario.path != "settings, through a link" && scenario.path != "registry, in place")
            || scenario.change != "shorter")
            continue;
        SCOPED_TRACE(scenario.path);
        prepare(scenario);
        const std::optional<std::string> old = contentOf(root_ / scenario.target);
        const Kept before = kept(scenario);
        ASSERT_EQ(runWrite(scenario, 0, "eio").status, 0);
        std::vector<Call> calls;
        std::ifstream in(log());
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("call "))
                calls.push_back(callOf(line));
        int examined = 0;
        for (std::size_t at = 1; at <= calls.size(); ++at) {
            if (calls[at - 1].name != "lstat" && calls[at - 1].name != "readlink")
                continue;
            ++examined;
            prepare(scenario);
            const DriverRun run = runWrite(scenario, static_cast<long>(at), "eio");
            EXPECT_EQ(run.status, 1) << calls[at - 1].name << " at call " << at;
            EXPECT_EQ(run.output, scenario.format == Format::Settings
                                      ? "Unable to write to ./Quorvane.ini\n"
                                      : "Failed to set data for 'Battle.net gateways'\nUnable to write to "
                                            + (root_ / "prefix/user.reg").string() + "\n");
            EXPECT_EQ(kept(scenario).links, before.links) << calls[at - 1].name << " at call " << at;
            EXPECT_EQ(contentOf(root_ / scenario.target), old);
        }
        EXPECT_GE(examined, 2);
    }
}

TEST_F(WriteFaults, SettingsFileReplacedByRename)
{
    sweepPaths({"settings, rename"});
}

TEST_F(WriteFaults, SettingsFileThroughALink)
{
    sweepPaths({"settings, through a link"});
}

TEST_F(WriteFaults, SettingsFileInPlace)
{
    sweepPaths({"settings, in place"});
}

TEST_F(WriteFaults, RegistryFileReplacedByRename)
{
    sweepPaths({"registry, rename"});
}

TEST_F(WriteFaults, RegistryFileInPlace)
{
    sweepPaths({"registry, in place"});
}

} // namespace
