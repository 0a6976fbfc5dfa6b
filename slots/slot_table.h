#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

class TIniFile;

inline constexpr int slotCount = 10;
inline constexpr const char* databaseSection = "Database Name";

// A gateway slot: used when its name is not empty, whatever its address.
struct Slot {
    std::string name;
    std::string address;

    bool operator==(const Slot&) const = default;
};
// Slot n is element n - 1.
using SlotTable = std::array<Slot, slotCount>;

// The table as stored, with the defaults of slots 1 to 3 for keys that do not exist.
SlotTable loadSlots(const TIniFile& file);
// Writes the twenty slot keys, names first, of every slot that an entry line can hold, and gives
// the numbers of the slots left out (a name or address with a line break, CR or NUL); their keys
// keep what the file had. An error stops at the write that failed.
std::vector<int> storeSlots(TIniFile& file, const SlotTable& table);
// Writes the built-in servers into the server database, one write each, in their order.
void seedServerDatabase(TIniFile& file);

// Why the server database cannot take this label, as a message that quotes the label (a long one
// shortened), or nothing when it can. The message ends without a full stop.
std::optional<std::string> serverNameRefusal(const std::string& label);

// The lowest slot number whose name is empty, or 0 when every slot is used.
int firstFreeSlot(const SlotTable& table);

} // namespace quorvane
