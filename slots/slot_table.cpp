#include "slots/slot_table.h"

#include "slots/builtin_servers.h"
#include "slots/settings_file.h"

namespace quorvane {

namespace {

const char* const nameSection = "Server Name";
const char* const addressSection = "Server IP";

std::string nameKey(int slot)
{
    return "ServerN" + std::to_string(slot);
}

std::string addressKey(int slot)
{
    return "ServerIP" + std::to_string(slot);
}

// Slots 1 to 3 default to the first, second and fourth built-in servers.
const ServerEntry* defaultOf(int slot)
{
    switch (slot) {
    case 1: return &builtinServers[0];
    case 2: return &builtinServers[1];
    case 3: return &builtinServers[3];
    default: return nullptr;
    }
}

} // namespace

SlotTable loadSlots(const TIniFile& file)
{
    SlotTable table;
    for (int n = 1; n <= slotCount; ++n) {
        const ServerEntry* fallback = defaultOf(n);
        table[n - 1].name = file.ReadString(nameSection, nameKey(n), fallback ? fallback->label : "");
    }
    for (int n = 1; n <= slotCount; ++n) {
        const ServerEntry* fallback = defaultOf(n);
        table[n - 1].address = file.ReadString(addressSection, addressKey(n), fallback ? fallback->address : "");
    }
    return table;
}

void storeSlots(TIniFile& file, const SlotTable& table)
{
    for (int n = 1; n <= slotCount; ++n)
        file.WriteString(nameSection, nameKey(n), table[n - 1].name);
    for (int n = 1; n <= slotCount; ++n)
        file.WriteString(addressSection, addressKey(n), table[n - 1].address);
}

void seedServerDatabase(TIniFile& file)
{
    for (const ServerEntry& server : builtinServers)
        file.WriteString(databaseSection, server.label, server.address);
}

int firstFreeSlot(const SlotTable& table)
{
    for (int n = 1; n <= slotCount; ++n)
        if (table[n - 1].name.empty())
            return n;
    return 0;
}

} // namespace quorvane
