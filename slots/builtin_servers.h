#pragma once

#include <array>

namespace quorvane {

struct ServerEntry {
    const char* label;
    const char* address;
};

// The servers written into the server database at every start, in this order. Names under
// .example and documentation addresses: we vouch for no third-party server.
inline constexpr std::array<ServerEntry, 23> builtinServers{{
    {"Aus-1", "aus-1.gateway.example"},
    {"B.W.L", "bwl.gateway.example"},
    {"FSGS", "fsgs.gateway.example"},
    {"Gamers ZA", "gamers-za.gateway.example"},
    {"Latvian", "latvian.gateway.example"},
    {"German", "german.gateway.example"},
    {"China Gamejoy", "gamejoy.gateway.example"},
    {"China A", "192.0.2.10"},
    {"China B", "192.0.2.11"},
    {"China C", "192.0.2.12"},
    {"Bulgaria", "bulgaria.gateway.example"},
    {"GATT", "gatt.gateway.example"},
    {"N.Z.", "nz.gateway.example"},
    {"Nuri", "nuri.gateway.example"},
    {"SC Medics", "scmedics.gateway.example"},
    {"Russian Pro", "russian-pro.gateway.example"},
    {"BWABC", "198.51.100.17"},
    {"US", "198.51.100.18"},
    {"Exodus", "exodus.gateway.example"},
    {"Brazil", "203.0.113.20"},
    {"Hungary", "203.0.113.21"},
    {"Norway", "203.0.113.22"},
    {"Sweden", "203.0.113.23"},
}};

} // namespace quorvane
