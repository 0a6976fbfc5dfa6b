/*
 * Builds the registry value that lists the gateways as one run of NUL-terminated strings. The
 * header strings come first, then the named slots, then the official gateways. The first slot that
 * cannot be stored stops the work, and the result then carries the problem and no bytes.
 */
#include "game/gateway_list.h"

#include "game/code_page.h"

namespace quorvane {

namespace {

struct OfficialGateway {
    const char* host;
    const char* zone;
    const char* label;
};

constexpr OfficialGateway officialGateways[] = {
    {"uswest.battle.net", "9", "U.S. West"},
    {"useast.battle.net", "8", "U.S. East"},
    {"asia.battle.net", "7", "Asia"},
    {"europe.battle.net", "6", "Europe"},
};

void append(std::string& value, std::string_view text)
{
    value.append(text);
    value.push_back('\0');
}

} // namespace

std::string GatewayListProblem::message() const
{
    const std::string slotName = "Custom Gateway " + std::to_string(slot);
    if (kind == EmptyAddress)
        return slotName + " has no Server IP. Add it from the Dbase or Remove it; nothing was saved.";
    return slotName + " holds a character that the game cannot show. Change it or Remove it; nothing was saved.";
}

GatewayList assembleGatewayList(const SlotTable& table, int selectedRow)
{
    // A row outside 1 to slotCount falls back to the first.
    if (selectedRow < 1 || selectedRow > slotCount)
        selectedRow = 1;
    std::string value;
    append(value, "1001");
    // Row 3 becomes "03" and row 12 stays "12".
    append(value, (selectedRow < 10 ? "0" : "") + std::to_string(selectedRow));
    for (int n = 1; n <= slotCount; ++n) {
        const Slot& slot = table[n - 1];
        // The name decides whether a slot is used: without one it is skipped, even if it has an
        // address.
        if (slot.name.empty())
            continue;
        // An empty string would end the list early, cutting off every later gateway.
        if (slot.address.empty())
            return {{}, GatewayListProblem{GatewayListProblem::EmptyAddress, n}};
        const auto address = toGameCodePage(slot.address);
        const auto name = toGameCodePage(slot.name);
        // True also when the conversion failed; a NUL inside the text would split it into two
        // strings and shift the fields after it.
        const auto holdsNul = [](const std::optional<std::string>& text) {
            return !text || text->find('\0') != std::string::npos;
        };
        if (holdsNul(address) || holdsNul(name))
            return {{}, GatewayListProblem{GatewayListProblem::NotInCodePage, n}};
        append(value, *address);
        append(value, "9");
        append(value, *name);
    }
    for (const OfficialGateway& gateway : officialGateways) {
        append(value, gateway.host);
        append(value, gateway.zone);
        append(value, gateway.label);
    }
    // After the NUL that ends "Europe", this second one marks the end of the list.
    value.push_back('\0');
    return {value, std::nullopt};
}

} // namespace quorvane
