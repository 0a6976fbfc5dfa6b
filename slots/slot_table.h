#pragma once

#include <array>
#include <string>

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
// Writes all twenty slot keys, names first; an error stops at the write that failed.
void storeSlots(TIniFile& file, const SlotTable& table);
// Writes the built-in servers into the server database, one write each, in their order.
void seedServerDatabase(TIniFile& file);

// The lowest slot number whose name is empty, or 0 when every slot is used.
int firstFreeSlot(const SlotTable& table);

} // namespace quorvane
