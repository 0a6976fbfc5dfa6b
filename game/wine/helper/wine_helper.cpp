/*
 * Turns registry reads and writes, code page queries and WinExec calls into byte requests for a
 * small Windows program run under Wine, and decodes what it answers. An operation builds its
 * request, picks a helper and a Wine for the prefix, sends the bytes and waits until a whole reply
 * has arrived or the deadline passes. Requests that start no game share one resident process,
 * while those that do get a process of their own. The chosen folder, the deadlines, the start
 * count and the resident helper are process-wide statics without a lock, so calls must not overlap
 * across threads.
 */
#include "game/wine/helper/wine_helper.h"

#include "core/text/utf16.h"
#include "game/wine/helper/child_process.h"
#include "game/wine/helper/helper_protocol.h"
#include "game/wine/regfile/wine_registry_file.h"
#include "game/wine/wine_file_registry.h"
#include "game/wine/wine_prefix.h"
#include "game/wine/wine_server.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// The values come from the protocol header, and the 32-bit base type matches the field putNumber
// writes, so an operation goes into a request unchanged.
enum Operation : std::uint32_t {
    OpenKey = QWH_OPEN_KEY,
    ReadValue = QWH_READ_VALUE,
    WriteValue = QWH_WRITE_VALUE,
    Run = QWH_RUN,
    CodePage = QWH_CODE_PAGE,
    ReadAndRun = QWH_READ_AND_RUN,
};

// Built with an explicit size because the marker holds a NUL byte, where a plain C string
// conversion would stop.
const std::string_view kReplyMarker(QWH_REPLY_MARKER, QWH_MARKER_SIZE);

std::optional<fs::path>& chosenFolder()
{
    static std::optional<fs::path> folder;
    return folder;
}

// Returned by reference so that setHelperDeadline can replace the 15 s default; a new value counts
// from the next exchangeDeadline call on.
std::chrono::milliseconds& deadline()
{
    static std::chrono::milliseconds value{15000};
    return value;
}

// Empty outside any HelperDeadlineScope; exchangeDeadline then uses the plain deadline alone.
std::optional<std::chrono::steady_clock::time_point>& scopeEnd()
{
    static std::optional<std::chrono::steady_clock::time_point> end;
    return end;
}

// When an exchange starting now must end.
std::chrono::steady_clock::time_point exchangeDeadline()
{
    const auto own = std::chrono::steady_clock::now() + deadline();
    return scopeEnd() ? std::min(own, *scopeEnd()) : own;
}

bool isFile(const fs::path& path)
{
    // The error_code overload makes a path that cannot be examined count as no file instead of
    // throwing.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool isProgram(const fs::path& path)
{
    return isFile(path) && ::access(path.c_str(), X_OK) == 0;
}

// Writes four bytes, lowest first, whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
// numberAt is the reverse.
void putNumber(std::string& out, std::uint32_t number)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((number >> shift) & 0xff));
}

// The length prefix counts bytes, not characters: the two-letter name "ab" is four bytes in
// UTF-16, so it is sent as 4 and then those four bytes.
void putBlock(std::string& out, std::string_view bytes)
{
    putNumber(out, static_cast<std::uint32_t>(bytes.size()));
    out.append(bytes);
}

std::string request(Operation operation)
{
    std::string out = QWH_REQUEST_MAGIC;
    putNumber(out, operation);
    return out;
}

// Each request about a key starts with these fields, in this order: magic, operation, root, path.
// What an operation adds is appended after them.
std::string keyRequest(Operation operation, const WineRegistryKey& key)
{
    std::string out = request(operation);
    putNumber(out, key.root == RootKey::CurrentUser ? 0 : 1);
    putBlock(out, utf8ToUtf16le(key.path));
    return out;
}

// The caller must make sure that four bytes exist at `at`, as nothing is checked here. The cast to
// unsigned char keeps bytes from 0x80 up from being sign-extended into the higher ones.
std::uint32_t numberAt(std::string_view bytes, std::size_t at)
{
    std::uint32_t number = 0;
    for (int i = 3; i >= 0; --i)
        number = (number << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return number;
}

// The length of the complete reply that `reply` (starting at the marker) begins, once its header
// says so.
std::optional<std::size_t> replyLength(std::uint32_t operation, std::string_view reply)
{
    switch (operation) {
    case ReadValue:
    case ReadAndRun:
        // The size field lies before QWH_READ_DATA, so it may be read only once that many bytes
        // have arrived.
        if (reply.size() < QWH_READ_DATA)
            return std::nullopt;
        // A read of 10 value bytes is complete at QWH_READ_DATA + 10 bytes; ReadAndRun needs 4
        // more, for WinExec's result behind the value.
        return QWH_READ_DATA + static_cast<std::size_t>(numberAt(reply, QWH_READ_SIZE))
               + (operation == ReadAndRun ? 4 : 0);
    case WriteValue:
        return QWH_TWO_NUMBER_REPLY;
    default:
        return QWH_ONE_NUMBER_REPLY;
    }
}

std::string exitText(const ChildExchange& exchange)
{
    const int status = exchange.waitStatus;
    if (WIFSIGNALED(status))
        return "Wine was ended by signal " + std::to_string(WTERMSIG(status)) + " without an answer";
    // 127 is what shells and launchers by convention return when a program cannot be executed, so
    // it gets its own wording.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return "Wine could not be started (exit status 127)";
    return "Wine ended without an answer (exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1)
           + ")";
}

std::string seconds(std::chrono::milliseconds time)
{
    // Adding 50 before the division rounds to the nearest tenth: 1250 ms gives 13 tenths and "1.3
    // s", 15000 ms gives 150 and "15 s" without a decimal.
    const long long tenths = (time.count() + 50) / 100;
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
}

std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

// Either failure is empty and command is ready to start, or failure holds the text for the user
// and command must not be used.
struct Launch {
    ChildCommand command;
    std::string failure; // why it cannot be started at all
};

bool is64Bit(const fs::path& prefix)
{
    // Any answer other than "win64" selects the 32-bit helper.
    return WineFileRegistry(prefix).arch() == "win64";
}

std::string helperName(bool wide)
{
    return wide ? "quorvane-wine-helper64.exe" : "quorvane-wine-helper32.exe";
}

std::optional<fs::path> findHelper(const std::string& name)
{
    for (const fs::path& folder : wineHelperFolders())
        if (isFile(folder / name))
            return folder / name;
    return std::nullopt;
}

WineChoice chooseWine(const fs::path& prefix, bool wide)
{
    // A $WINE that is set but cannot be run is reported with found false; it does not fall through
    // to the choices below, so the user's explicit choice is never silently replaced.
    if (const char* wine = std::getenv("WINE"); wine && *wine) {
        const std::optional<fs::path> found = findInPath(wine);
        return {found ? found->string() : wine, "$WINE", found && isProgram(*found)};
    }
    if (const std::optional<fs::path> server = runningServerProgram(prefix)) {
        // The loader of the helper's own kind first: the other one would only start it.
        const char* const order[] = {wide ? "wine64" : "wine", wide ? "wine" : "wine64"};
        for (const char* name : order)
            if (isProgram(server->parent_path() / name))
                return {(server->parent_path() / name).string(), "beside the running Wine server " + server->string(),
                        true};
    }
    // Also reached when a server runs but neither loader beside it can be executed.
    const std::optional<fs::path> found = findInPath(wineProgram());
    return {found ? found->string() : wineProgram(), "from PATH", found.has_value()};
}

// The helper and the Wine that runs it in the prefix, with the environment the exchange needs.
Launch launch(const fs::path& prefix, bool playersEnvironment)
{
    // The architecture decides both the helper's name and which loader is preferred, so it is
    // determined once and handed to both.
    const bool wide = is64Bit(prefix);
    const std::optional<fs::path> helper = findHelper(helperName(wide));
    if (!helper) {
        std::string folders;
        for (const fs::path& folder : wineHelperFolders())
            folders += (folders.empty() ? "" : ", ") + folder.string();
        return {{}, "the helper " + helperName(wide) + " was not found (looked in " + folders + ")"};
    }
    const WineChoice wine = chooseWine(prefix, wide);
    if (!wine.found)
        return {{}, "Wine was not found: " + quoted(wine.program) + " (" + wine.why + ") cannot be run"};
    return {{wine.program, {wine.program, helper->string()}, wineEnvironment(prefix, !playersEnvironment)}, {}};
}

// Only for an exchange that did not end in Answered. A marker in the output shows that a reply had
// begun, even if it is incomplete, and sets helperRan so that callers can avoid repeating
// something already done.
HelperOutcome failed(const ChildExchange& child, const std::string& program)
{
    switch (child.end) {
    case ChildExchange::End::NotStarted:
        return {std::nullopt, quoted(program) + " could not be started: " + std::strerror(child.startError)};
    case ChildExchange::End::TimedOut:
        return {std::nullopt,
                "Wine gave no answer within " + seconds(helperDeadline()) + " and was stopped"
                    + (child.lastErrorLine.empty() ? "" : " (it said: " + child.lastErrorLine + ")"),
                true, child.output.find(kReplyMarker) != std::string::npos};
    default:
        // Wine's own last error line says more than an exit status, so the status is described
        // only when there was no such line.
        return {std::nullopt, child.lastErrorLine.empty() ? exitText(child) : child.lastErrorLine, false,
                child.output.find(kReplyMarker) != std::string::npos};
    }
}

// Counts each attempt to start a helper, resident or not, including one that then fails to start.
std::size_t& startCount()
{
    static std::size_t count = 0;
    return count;
}

// The helper kept for the next request while the prefix's server runs: each further request
// costs a pipe round trip instead of a Wine start. It ends by itself when no request came for
// 5 s (so it keeps the game's Wine server up no longer than that), when its input closes (we
// ended, however), and with the server.
struct ResidentHelper {
    std::string launch; // what it was started as: another Wine, helper, prefix or TMPDIR needs another
    Child child;
    std::chrono::steady_clock::time_point lastAnswer;
    std::vector<Child> retired; // told to end, reaped once they have
};

ResidentHelper& resident()
{
    static ResidentHelper helper;
    return helper;
}

// One that waited this long for a request is about to end by itself: a new one is started.
constexpr std::chrono::seconds kReuseWithin{4};

// The NUL separators keep different splits apart: the arguments "a b" and "a", "b" yield different
// keys. Since the environment is part of the key, a change in it also leads to a new helper.
std::string launchKey(const ChildCommand& command)
{
    std::string key = command.program;
    for (const std::string& part : command.argv)
        key += '\0' + part;
    for (const std::string& part : command.env)
        key += '\0' + part;
    return key;
}

HelperOutcome exchangeWithResident(const Launch& how, Operation operation, const std::string& bytes)
{
    ResidentHelper& helper = resident();
    std::erase_if(helper.retired, [](Child& child) { return child.ended(); });
    const auto now = std::chrono::steady_clock::now();
    // Fixed before anything is started, so a second attempt below gets only the time the first one
    // left.
    const auto deadline = exchangeDeadline();
    const auto answered = [operation](std::string_view output) { return findReply(operation, output).has_value(); };
    const std::string key = launchKey(how.command);
    // Closing the input tells the old helper to end; it is then parked in `retired` and reaped
    // later, so the new request need not wait for it.
    const auto startAnother = [&] {
        if (helper.child.started()) {
            helper.child.closeInput();
            helper.retired.push_back(std::move(helper.child));
        }
        helper.child = Child(how.command);
        helper.launch = key;
        ++startCount();
    };
    // All four must hold: a child was started, with the same command and environment, it answered
    // less than 4 s ago, and it is still alive.
    const bool reused = helper.child.started() && helper.launch == key && now - helper.lastAnswer < kReuseWithin
                        && !helper.child.ended();
    if (!reused)
        startAnother();
    ChildExchange child = helper.child.exchange(bytes, answered, deadline, false);
    // One that had ended meanwhile is started again, once.
    if (reused && child.end == ChildExchange::End::Exited) {
        startAnother();
        child = helper.child.exchange(bytes, answered, deadline, false);
    }
    if (child.end != ChildExchange::End::Answered)
        return failed(child, how.command.program);
    helper.lastAnswer = std::chrono::steady_clock::now();
    return {findReply(operation, child.output), {}};
}

HelperOutcome exchange(const fs::path& prefix, Operation operation, const std::string& bytes)
{
    const bool run = operation == Run || operation == ReadAndRun;
    // Worked out anew for each exchange, so a changed $WINE, helper folder or Wine server shows up
    // in the launch key and replaces the resident helper.
    const Launch how = launch(prefix, run);
    if (!how.failure.empty())
        return {std::nullopt, how.failure};
    if (!run)
        return exchangeWithResident(how, operation, bytes);
    // The game gets the player's environment and standard error: a helper of its own.
    const auto answered = [operation](std::string_view output) { return findReply(operation, output).has_value(); };
    ++startCount();
    const ChildExchange child = exchangeWithChild(how.command, bytes, answered, exchangeDeadline(), true);
    if (child.end != ChildExchange::End::Answered)
        return failed(child, how.command.program);
    return {findReply(operation, child.output), {}};
}

} // namespace

std::string wineHelperName(const fs::path& prefix)
{
    return helperName(is64Bit(prefix));
}

std::vector<fs::path> wineHelperFolders()
{
    std::vector<fs::path> folders;
    if (chosenFolder())
        folders.push_back(*chosenFolder());
    std::error_code error;
    // For a program at /opt/q/bin/app this adds /opt/q/bin and then /opt/q/libexec/quorvane. If
    // the link cannot be read, only a folder set by hand remains, and the list may be empty.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        folders.push_back(self.parent_path());
        folders.push_back(self.parent_path().parent_path() / "libexec" / "quorvane");
    }
    return folders;
}

std::optional<fs::path> wineHelperProgram(const fs::path& prefix)
{
    return findHelper(helperName(is64Bit(prefix)));
}

void setWineHelperFolder(fs::path folder)
{
    chosenFolder() = std::move(folder);
}

WineChoice wineForPrefix(const fs::path& prefix)
{
    return chooseWine(prefix, is64Bit(prefix));
}

std::chrono::milliseconds helperDeadline()
{
    return deadline();
}

void setHelperDeadline(std::chrono::milliseconds value)
{
    deadline() = value;
}

// outer_ is saved before scopeEnd changes. As exchangeDeadline takes the earlier of the two ends,
// a nested scope can shorten the wait but never extend it: with 5 s left in the outer scope and a
// 15 s deadline, the inner one ends in 5 s too.
HelperDeadlineScope::HelperDeadlineScope()
    : outer_(scopeEnd())
{
    scopeEnd() = exchangeDeadline();
}

// Puts the enclosing scope's end back, or none, which is right only if scopes end in the reverse
// order of their start, as local variables do.
HelperDeadlineScope::~HelperDeadlineScope()
{
    scopeEnd() = outer_;
}

// Called on the output gathered so far to see whether an exchange is finished, and once more to
// decode it, so an incomplete reply is an expected result and not an error.
std::optional<HelperReply> findReply(std::uint32_t operation, std::string_view output)
{
    // What Wine or a wrapper prints before the reply is text, which holds no NUL, 0xFE and 0xFF
    // bytes, so the first marker is the reply's.
    const std::size_t at = output.find(kReplyMarker);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view bytes = output.substr(at);
    const std::optional<std::size_t> length = replyLength(operation, bytes);
    // Past this check each numberAt and substr below stays within the reply, because the length
    // already covers the value and the number after it.
    if (!length || bytes.size() < *length)
        return std::nullopt;
    HelperReply reply;
    switch (operation) {
    case ReadValue:
    case ReadAndRun: {
        const std::size_t size = numberAt(bytes, QWH_READ_SIZE);
        reply.opened = numberAt(bytes, QWH_REPLY_FIRST);
        reply.status = numberAt(bytes, QWH_REPLY_SECOND);
        reply.value = toRegistryValue({numberAt(bytes, QWH_READ_TYPE), std::string(bytes.substr(QWH_READ_DATA, size))});
        if (operation == ReadAndRun)
            reply.started = numberAt(bytes, QWH_READ_DATA + size);
        break;
    }
    case WriteValue:
        reply.opened = numberAt(bytes, QWH_REPLY_FIRST);
        reply.status = numberAt(bytes, QWH_REPLY_SECOND);
        break;
    case OpenKey:
        reply.opened = numberAt(bytes, QWH_REPLY_FIRST);
        break;
    // Run and CodePage reply with a single number, WinExec's result or the code page, which goes
    // into status while opened stays 0.
    default:
        reply.status = numberAt(bytes, QWH_REPLY_FIRST);
        break;
    }
    return reply;
}

std::string openKeyRequest(const WineRegistryKey& key)
{
    return keyRequest(OpenKey, key);
}

std::string readValueRequest(const WineRegistryKey& key, const std::string& name)
{
    std::string out = keyRequest(ReadValue, key);
    putBlock(out, utf8ToUtf16le(name));
    return out;
}

std::string writeValueRequest(const WineRegistryKey& key, const std::string& name, const RegistryValue& value)
{
    std::string out = keyRequest(WriteValue, key);
    putBlock(out, utf8ToUtf16le(name));
    // The type goes out ahead of the data block, and both come from the same conversion so that
    // they agree.
    const WineValueData data = toWineValueData(value);
    putNumber(out, data.type);
    putBlock(out, data.bytes);
    return out;
}

std::string runRequest(const std::string& commandLine)
{
    std::string out = request(Run);
    putBlock(out, utf8ToUtf16le(commandLine));
    return out;
}

std::string readAndRunRequest(const WineRegistryKey& key, const std::string& name)
{
    std::string out = keyRequest(ReadAndRun, key);
    putBlock(out, utf8ToUtf16le(name));
    return out;
}

std::string codePageRequest()
{
    return request(CodePage);
}

HelperOutcome helperOpenKey(const fs::path& prefix, const WineRegistryKey& key)
{
    return exchange(prefix, OpenKey, openKeyRequest(key));
}

HelperOutcome helperReadValue(const fs::path& prefix, const WineRegistryKey& key, const std::string& name)
{
    return exchange(prefix, ReadValue, readValueRequest(key, name));
}

HelperOutcome helperWriteValue(const fs::path& prefix, const WineRegistryKey& key, const std::string& name,
                               const RegistryValue& value)
{
    return exchange(prefix, WriteValue, writeValueRequest(key, name, value));
}

// Drops the failure text: the caller learns only that no reply came.
std::optional<std::uint32_t> helperCodePage(const fs::path& prefix)
{
    const HelperOutcome outcome = exchange(prefix, CodePage, codePageRequest());
    return outcome.reply ? std::optional<std::uint32_t>(outcome.reply->status) : std::nullopt;
}

HelperOutcome helperRun(const fs::path& prefix, const std::string& commandLine)
{
    return exchange(prefix, Run, runRequest(commandLine));
}

HelperOutcome helperReadAndRun(const fs::path& prefix, const WineRegistryKey& key, const std::string& name)
{
    return exchange(prefix, ReadAndRun, readAndRunRequest(key, name));
}

std::size_t helperStarts()
{
    return startCount();
}

void reapEndedHelpers()
{
    ResidentHelper& helper = resident();
    // ended() is also what collects a finished process, so asking is enough. Helpers still running
    // stay in the list for a later call.
    std::erase_if(helper.retired, [](Child& child) { return child.ended(); });
    // Called for that effect alone; the result is not needed, as the next exchange asks again
    // before it reuses the child.
    helper.child.ended();
}

void stopResidentHelper()
{
    ResidentHelper& helper = resident();
    // Each helper gets its own 2 s, counted from when its turn comes, so several retired ones can
    // add up to a longer wait.
    helper.child.finish(std::chrono::steady_clock::now() + std::chrono::seconds(2));
    // An empty Child is the state before the first exchange, so the next request starts a new
    // helper.
    helper.child = Child();
    for (Child& retired : helper.retired)
        retired.finish(std::chrono::steady_clock::now() + std::chrono::seconds(2));
    helper.retired.clear();
}

} // namespace quorvane
