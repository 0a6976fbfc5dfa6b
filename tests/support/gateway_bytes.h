#pragma once

#include <initializer_list>
#include <string>

// Expected gateway list values, spelled out: each string followed by its NUL.
inline std::string nulStrings(std::initializer_list<std::string> parts)
{
    std::string value;
    for (const std::string& part : parts)
        value += part + std::string(1, '\0');
    return value;
}

// Bytes as `reg query` prints REG_BINARY data: upper-case hex digits, no separators.
inline std::string upperHex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// The four official gateways as every value ends, with the list's closing NUL.
inline const std::string officialGatewaysAndEnd =
    nulStrings({"uswest.battle.net", "9", "U.S. West", "useast.battle.net", "8", "U.S. East", "asia.battle.net", "7",
                "Asia", "europe.battle.net", "6", "Europe"})
    + std::string(1, '\0');
