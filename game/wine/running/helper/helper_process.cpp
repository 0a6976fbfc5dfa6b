/*
 * Sends a request to a helper run under Wine and turns the way it ended into a reply or a failure
 * text. exchange() reuses the kept child when it was started with the same command and answered
 * lately, else it starts another and retires the old one; exchangeOnce() leaves the kept child
 * alone. Both pass answered() as the test for a full reply and watch() to move the deadline and
 * tell the user, then go through ended(). Retired children are reaped at a later exchange(), in
 * reapEnded() or in stop().
 */
#include "game/wine/running/helper/helper_process.h"

#include "game/wine/running/wine_server.h"

#include <algorithm>
#include <cstring>
#include <sys/wait.h>

namespace quorvane {

namespace {

// One that waited this long for a request is about to end by itself: a new one is started.
constexpr std::chrono::seconds kReuseWithin{4};

// The longest an exchange waits for Wine's set-up of a prefix: booting a prefix under emulation
// took up to 5 minutes. Past it, the helper alone is stopped, and Wine's set-up goes on.
constexpr std::chrono::minutes kLongestWineBoot{10};

// How often a wait looks whether Wine's set-up runs: a look reads a few files of each process.
constexpr std::chrono::milliseconds kLookForWineBootEvery{200};

constexpr const char* kWineGoesOn = "\n\nThis can take some minutes. If you cancel, Wine goes on by itself.";

std::string exitText(const ChildExchange& exchange)
{
    const int status = exchange.waitStatus;
    if (WIFSIGNALED(status))
        return "Wine was ended by signal " + std::to_string(WTERMSIG(status)) + " without an answer";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return "Wine could not be started (exit status 127)";
    return "Wine ended without an answer (exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1)
           + ")";
}

std::string seconds(std::chrono::milliseconds time)
{
    // Rounds to the nearest tenth: 2450 ms gives 25 tenths, shown as "2.5 s", and 15000 ms gives
    // 150, shown as "15 s" without a fraction.
    const long long tenths = (time.count() + 50) / 100;
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
}

std::string launchKey(const ChildCommand& command)
{
    std::string key = command.program;
    // The NUL before each part keeps the borders, as no argument or variable can hold one: without
    // it "ab", "c" and "a", "bc" would give the same key.
    for (const std::string& part : command.argv)
        key += '\0' + part;
    for (const std::string& part : command.env)
        key += '\0' + part;
    return key;
}

AnswerComplete answered(std::string_view request)
{
    return [operation = operationOf(request)](std::string_view output) {
        return findReply(operation, output).has_value();
    };
}

HelperOutcome outcomeOf(const ChildExchange& child, std::string_view request, const std::string& program,
                        std::chrono::milliseconds deadline)
{
    switch (child.end) {
    case ChildExchange::End::Answered:
        return {findReply(operationOf(request), child.output), {}};
    case ChildExchange::End::NotStarted:
        return {std::nullopt, "'" + program + "' could not be started: " + std::strerror(child.startError)};
    case ChildExchange::End::Cancelled:
        return {std::nullopt,
                "You cancelled the wait for Wine; the helper was stopped, and Wine's own set-up of the prefix "
                "goes on by itself",
                false, true, holdsReplyMarker(child.output)};
    case ChildExchange::End::TimedOut:
        return {std::nullopt,
                "Wine gave no answer within " + seconds(deadline) + " and was stopped"
                    + (child.lastErrorLine.empty() ? "" : " (it said: " + child.lastErrorLine + ")"),
                true, false, holdsReplyMarker(child.output)};
    case ChildExchange::End::Exited:
        break;
    }
    // What Wine said last is preferred to the bare exit status. The helper writes its marker
    // before it acts on a request, so the marker can be there without a full reply.
    return {std::nullopt, child.lastErrorLine.empty() ? exitText(child) : child.lastErrorLine, false, false,
            holdsReplyMarker(child.output)};
}

} // namespace

WaitCheck WineHelper::watch(const HelperLaunch& launch)
{
    const Deadline longest = std::chrono::steady_clock::now() + kLongestWineBoot;
    const std::string waiting = "Waiting for Wine in the prefix " + launch.prefix.string() + ".";
    const std::string settingUp = launch.wineBootNote.empty() ? "Wine is starting its services in the prefix "
                                                                    + launch.prefix.string() + " (wineboot)."
                                                              : launch.wineBootNote;
    return [this, prefix = launch.prefix, longest, waiting, settingUp, lastLook = Deadline{},
            booting = false](Deadline deadline) mutable -> std::optional<Deadline> {
        const Deadline now = std::chrono::steady_clock::now();
        // At the deadline it looks again even if the last look is under 200 ms old; otherwise a
        // set-up begun since then would be missed.
        if (now - lastLook >= kLookForWineBootEvery || now >= deadline) {
            lastLook = now;
            // With a deadline of 15 s, a set-up last seen at 3:00 gives the helper until 3:15.
            // After 10 minutes this turns false, and the deadline is no longer moved.
            booting = now < longest && wineBootRunning(prefix);
        }
        // Our deadline counts from the end of Wine's set-up.
        if (booting)
            deadline = std::max(deadline, now + deadline_);
        if (whileWaiting) {
            // Set before the call, so that ended() calls waitOver even when the wait is given up
            // here.
            told_ = true;
            if (!whileWaiting(booting ? settingUp + kWineGoesOn : waiting))
                return std::nullopt;
        }
        return deadline;
    };
}

HelperOutcome WineHelper::ended(const ChildExchange& child, std::string_view request, const HelperLaunch& launch)
{
    if (told_ && waitOver)
        waitOver();
    told_ = false;
    return outcomeOf(child, request, launch.command.program, deadline_);
}

void WineHelper::startAnother(const HelperLaunch& launch, const std::string& key)
{
    if (kept_.started()) {
        // Closing its input tells the helper to end. It is set aside, not waited for, so that the
        // new one can start at once.
        kept_.closeInput();
        retired_.push_back(std::move(kept_));
    }
    kept_ = Child(launch.command);
    keptLaunch_ = key;
    ++starts_;
}

HelperOutcome WineHelper::exchange(const HelperLaunch& launch, std::string_view request)
{
    if (!launch.failure.empty())
        return {std::nullopt, launch.failure};
    std::erase_if(retired_, [](Child& child) { return child.ended(); });
    // Taken once for both tries: when a reused helper ends after 1 s of the default 15 s, its
    // successor starts with 14 s left.
    const Deadline deadline = std::chrono::steady_clock::now() + deadline_;
    const std::string key = launchKey(launch.command);
    const bool reused = kept_.started() && keptLaunch_ == key
                        && std::chrono::steady_clock::now() - lastAnswer_ < kReuseWithin && !kept_.ended();
    if (!reused)
        startAnother(launch, key);
    ChildExchange child = kept_.exchange(request, answered(request), deadline, false, watch(launch));
    // One that had ended meanwhile is started again, once.
    if (reused && child.end == ChildExchange::End::Exited) {
        startAnother(launch, key);
        child = kept_.exchange(request, answered(request), deadline, false, watch(launch));
    }
    // Only an answer renews the time for reuse: the next request 3.9 s later may use this helper,
    // one 4 s later may not.
    if (child.end == ChildExchange::End::Answered)
        lastAnswer_ = std::chrono::steady_clock::now();
    return ended(child, request, launch);
}

HelperOutcome WineHelper::exchangeOnce(const HelperLaunch& launch, std::string_view request)
{
    if (!launch.failure.empty())
        return {std::nullopt, launch.failure};
    ++starts_;
    const ChildExchange child = exchangeWithChild(launch.command, request, answered(request),
                                                  std::chrono::steady_clock::now() + deadline_, true, watch(launch));
    return ended(child, request, launch);
}

void WineHelper::reapEnded()
{
    std::erase_if(retired_, [](Child& child) { return child.ended(); });
    // Called for its effect alone: asking whether the child has ended also reaps it.
    kept_.ended();
}

WineHelper::~WineHelper()
{
    stop();
}

void WineHelper::stop()
{
    // Each ends once its input closes; the ones that have not after 2 s are killed.
    if (kept_.started()) {
        kept_.closeInput();
        retired_.push_back(std::move(kept_));
    }
    // With a fresh Child in place of the moved-from one, the next exchange() starts a new helper,
    // whatever keptLaunch_ still holds.
    kept_ = Child();
    // One deadline for all: three children that do not end take about 2 s together, not 6 s.
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (Child& retired : retired_)
        retired.finish(deadline);
    retired_.clear();
}

} // namespace quorvane
