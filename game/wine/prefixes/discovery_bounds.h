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

// What one search has left of each bound. Once a bound refuses, it refuses for good: no more
// folders are listed past the entries' bound, and nothing more is added past the folders' or
// the bytes' bound.
class DiscoveryBudget {
public:
    explicit DiscoveryBudget(const DiscoveryBounds& bounds)
        : folders_{bounds.folders}
        , entries_{bounds.entries}
        , bytes_{bounds.bytes}
    {
    }

    bool takeFolder() { return folders_.take(1); }
    bool takeEntry() { return entries_.take(1); }
    bool takeBytes(std::uintmax_t bytes) { return bytes_.take(bytes); }

    // Whether a bound refused something: the search left it out.
    bool cut() const { return folders_.out || entries_.out || bytes_.out; }
    // Whether no more prefixes can be added.
    bool spent() const { return folders_.out || bytes_.out; }

private:
    struct Left {
        std::uintmax_t left;
        bool out = false;

        bool take(std::uintmax_t wanted)
        {
            if (out || wanted > left) {
                out = true;
                return false;
            }
            left -= wanted;
            return true;
        }
    };

    Left folders_;
    Left entries_;
    Left bytes_;
};

} // namespace quorvane
