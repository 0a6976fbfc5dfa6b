#pragma once

#include "slots/slot_table.h"

#include <optional>
#include <string>

namespace quorvane {

// The game's configuration key: the gateway list lives there under HKEY_CURRENT_USER, the legacy
// server address of the older versions under HKEY_LOCAL_MACHINE.
inline constexpr const char* configurationKey = R"(\Software\Battle.Net\Configuration)";
inline constexpr const char* gatewayValueName = "Battle.net gateways";

// Why a slot table cannot become a gateway list; the message names the slot.
struct GatewayListProblem {
    enum Kind { EmptyAddress, NotInCodePage };
    Kind kind;
    int slot;

    std::string message() const;
};

struct GatewayList {
    std::string bytes;                         // the value, when there is no problem
    std::optional<GatewayListProblem> problem; // else what stops it
};

// The gateway list value of a slot table: "1001", the selected row as two digits, then address,
// zone "9" and name of every used slot in slot order, then the four official gateways; each
// string ends with a NUL and one more NUL ends the list. Text goes in the game's code page.
GatewayList assembleGatewayList(const SlotTable& table, int selectedRow);

} // namespace quorvane
