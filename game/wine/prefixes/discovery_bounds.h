#pragma once

// How far one search for prefixes goes. A home with thousands of games, or launcher files crafted
// to be huge, is searched up to these bounds and no further: what lies past them is left out, and
// the search says that it stopped.

#include <cstddef>
#include <cstdint>

namespace quorvane {

struct DiscoveryBounds {
    // Folders looked at as prefixes (each one a launcher names or keeps, counted once).
    std::size_t folders = 4096;
    // Entries met in the launchers' folders and library lists.
    std::size_t entries = 65536;
    // Bytes read from the launchers' files and the prefixes' system.reg.
    std::uintmax_t bytes = std::uintmax_t{1} << 30;
};

// What one search has spent; once a bound is reached, everything more is refused.
class DiscoveryBudget {
public:
    explicit DiscoveryBudget(const DiscoveryBounds& bounds)
        : left_(bounds)
    {
    }

    bool takeFolder() { return take(left_.folders, 1); }
    bool takeEntry() { return take(left_.entries, 1); }
    bool takeBytes(std::uintmax_t bytes) { return take(left_.bytes, bytes); }

    bool spent() const { return spent_; }

private:
    template <typename Count>
    bool take(Count& left, std::uintmax_t wanted)
    {
        if (spent_ || wanted > left) {
            spent_ = true;
            return false;
        }
        left -= static_cast<Count>(wanted);
        return true;
    }

    DiscoveryBounds left_;
    bool spent_ = false;
};

} // namespace quorvane
