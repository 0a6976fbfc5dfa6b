/*
 * Moves the slot table between memory and an INI file, where a slot is two keys in two separate
 * sections. Loading and storing both go through one batch call on the file, so the key names built
 * here must stay the same for both, and the loader relies on the order of its own batch. Storing
 * screens the slots first, so an unfit slot is reported instead of ending the batch. The other
 * functions serve the database section, whose keys are server labels, and the search for an unused
 * slot.
 */
#include "slots/slot_table.h"

#include "core/exception.h"
#include "slots/builtin_servers.h"
#include "slots/ini_text.h"
#include "slots/settings_file.h"

#include <algorithm>

namespace quorvane {

namespace {

const char* const nameSection = "Server Name";
const char* const addressSection = "Server IP";

std::string nameKey(int slot)
{
    // The number is not padded: slot 10 gives "ServerN10".
    return "ServerN" + std::to_string(slot);
}

std::string addressKey(int slot)
{
    return "ServerIP" + std::to_string(slot);
}

// Slots 1 to 3 default to the first, second and fourth built-in servers.
const ServerEntry* defaultOf(int slot)
{
    // Slots without a built-in server give null, which loadSlots turns into an empty default, so a
    // missing name key reads as an unused slot.
    switch (slot) {
    case 1:
        return &builtinServers[0];
    case 2:
        return &builtinServers[1];
    case 3:
        return &builtinServers[3];
    default:
        return nullptr;
    }
}

bool storable(int slot, const Slot& content)
{
    // Name and address pass or fail together; otherwise a new name could end up beside the old
    // address.
    try {
        ini::checkStorable(nameSection, nameKey(slot), content.name);
        ini::checkStorable(addressSection, addressKey(slot), content.address);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// At most `maxCharacters` characters of UTF-8 text, with an ellipsis when it was longer.
std::string shortened(const std::string& text, std::size_t maxCharacters)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character. Skipping them means that a cut falls on
        // a lead byte and never splits a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        // Compares the count before this character: with a limit of 40, text of exactly 40
        // characters comes back whole, and the 41st lead byte triggers the cut.
        if (characters++ == maxCharacters)
            return text.substr(0, i) + "\xE2\x80\xA6";
    }
    return text;
}

} // namespace

SlotTable loadSlots(const TIniFile& file)
{
    std::vector<IniEntry> reads;
    for (int n = 1; n <= slotCount; ++n) {
        const ServerEntry* fallback = defaultOf(n);
        reads.push_back({nameSection, nameKey(n), fallback ? fallback->label : ""});
    }
    for (int n = 1; n <= slotCount; ++n) {
        const ServerEntry* fallback = defaultOf(n);
        reads.push_back({addressSection, addressKey(n), fallback ? fallback->address : ""});
    }
    const std::vector<std::string> values = file.ReadStrings(reads);
    SlotTable table;
    for (int n = 1; n <= slotCount; ++n) {
        table[n - 1].name = values[n - 1];
        // Names fill the first ten values and addresses the next ten, so slot 3 takes values[2]
        // and values[12].
        table[n - 1].address = values[slotCount + n - 1];
    }
    return table;
}

std::vector<int> storeSlots(TIniFile& file, const SlotTable& table)
{
    // Screened before any write, because WriteStrings throws at an entry it cannot hold and the
    // entries after it would stay unwritten.
    std::vector<int> leftOut;
    for (int n = 1; n <= slotCount; ++n)
        if (!storable(n, table[n - 1]))
            leftOut.push_back(n);
    const auto stored = [&leftOut](int n) { return std::find(leftOut.begin(), leftOut.end(), n) == leftOut.end(); };
    std::vector<IniEntry> writes;
    for (int n = 1; n <= slotCount; ++n)
        if (stored(n))
            writes.push_back({nameSection, nameKey(n), table[n - 1].name});
    for (int n = 1; n <= slotCount; ++n)
        if (stored(n))
            writes.push_back({addressSection, addressKey(n), table[n - 1].address});
    file.WriteStrings(writes);
    return leftOut;
}

std::optional<std::string> serverNameRefusal(const std::string& label)
{
    // A view into `label`, so nothing is copied until the message is built. The empty check must
    // come before the calls to front() below.
    const std::string_view name = ini::trimBlanks(label);
    if (name.empty())
        return "A server name made of blanks only cannot be stored in the database";
    const std::string quoted =
        "The server name '" + shortened(std::string(name), 40) + "' cannot be stored in the database: ";
    // The label becomes the key of an INI line, and there the first equals sign ends the key.
    if (name.find('=') != std::string_view::npos)
        return quoted + "a name must not contain an equals sign";
    if (name.front() == '[' || name.front() == ';')
        return quoted + "a name must not begin with a bracket or a semicolon";
    return std::nullopt;
}

void seedServerDatabase(TIniFile& file)
{
    std::vector<IniEntry> writes;
    writes.reserve(std::size(builtinServers));
    // The label is the key, so a repeated run resets the address of a built-in server and leaves
    // entries under other labels alone.
    for (const ServerEntry& server : builtinServers)
        writes.push_back({databaseSection, server.label, server.address});
    file.WriteStrings(writes);
}

int firstFreeSlot(const SlotTable& table)
{
    // Only the name counts: a slot with an address but no name is free.
    for (int n = 1; n <= slotCount; ++n)
        if (table[n - 1].name.empty())
            return n;
    return 0;
}

} // namespace quorvane
