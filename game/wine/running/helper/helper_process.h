#pragma once

// The helper's runs: the one kept between the clicks, and the deadline of every exchange.

#include "game/wine/running/helper/child_process.h"
#include "game/wine/running/helper/helper_codec.h"
#include "game/wine/running/helper/helper_launch.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The reply of one exchange, or why there is none, in words for the user: what Wine said last on
// its standard error ("wine: '…' is a 32-bit installation, it cannot support 64-bit
// applications."), else what we know (a helper or a Wine that cannot be found, no answer in time).
struct HelperOutcome {
    std::optional<HelperReply> reply;
    std::string failure;
    bool timedOut = false;  // the helper was stopped at the deadline, after whatever it had done
    bool cancelled = false; // the player gave up the wait and the helper was stopped
    bool helperRan = false; // its reply had begun: what it was asked may have been done
};

class WineHelper {
public:
    WineHelper() = default;
    WineHelper(const WineHelper&) = delete;
    WineHelper& operator=(const WineHelper&) = delete;
    // Stops the kept helper, as stop().
    ~WineHelper();

    // Where the helper programs are looked for, in order.
    std::vector<std::filesystem::path> folders = defaultHelperFolders();
    // Told, at least every 100 ms while an exchange waits, what it waits for; false gives the wait
    // up (the helper is stopped, Wine's own set-up goes on). Then waitOver, once the exchange ends.
    std::function<bool(const std::string& note)> whileWaiting;
    std::function<void()> waitOver;

    // Hands the request to the helper and waits for its reply, at most deadline() counted from the
    // end of Wine's own set-up of the prefix (wineboot), which is never cut short. The helper
    // stays for the next request, so many clicks cost one Wine start. It ends by itself after 5 s
    // without a request, when our process ends, or with the prefix's server; if it ended, the next
    // request starts it again, once. A request with another Wine, helper, prefix or TMPDIR starts a
    // helper of its own.
    HelperOutcome exchange(const HelperLaunch& launch, std::string_view request);
    // The same with a helper started for this request alone. Its standard error, which the game it
    // starts shares, is passed on to ours, also after the helper has ended.
    HelperOutcome exchangeOnce(const HelperLaunch& launch, std::string_view request);

    // How long one exchange may take, Wine's start included, before the helper is killed and the
    // exchange fails. A cold Wine server took up to 5 s to answer on a loaded machine.
    std::chrono::milliseconds deadline() const { return deadline_; }
    void setDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }

    // How many helpers were started so far (for measuring).
    std::size_t starts() const { return starts_; }
    // Reaps a kept helper that has ended by itself, which otherwise stays a zombie of ours until
    // the next exchange; the program calls it now and then.
    void reapEnded();
    // Stops the kept helper and reaps it (for measuring a first click, and at the end).
    void stop();

private:
    WaitCheck watch(const HelperLaunch& launch);
    HelperOutcome ended(const ChildExchange& child, std::string_view request, const HelperLaunch& launch);
    void startAnother(const HelperLaunch& launch, const std::string& key);

    std::chrono::milliseconds deadline_{15000};
    std::size_t starts_ = 0;
    // The kept helper: each further request costs a pipe round trip instead of a Wine start. It
    // ends by itself when no request came for 5 s (so it keeps the game's Wine server up no
    // longer than that), when its input closes (we ended, however), and with the server.
    Child kept_;
    std::string keptLaunch_; // what it was started as
    std::chrono::steady_clock::time_point lastAnswer_;
    std::vector<Child> retired_; // told to end, reaped once they have
    bool told_ = false;          // whileWaiting was told during this exchange
};

} // namespace quorvane
