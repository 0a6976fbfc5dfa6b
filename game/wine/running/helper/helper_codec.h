#pragma once

// The bytes of the helper's requests and replies (helper_protocol.h describes the format).

#include "game/registry_backend.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

struct HelperKey {
    RootKey root;
    std::string path; // in the 32-bit view, parts separated by backslashes
};

std::string openKeyRequest(const HelperKey& key);
std::string readValueRequest(const HelperKey& key, const std::string& name);
std::string writeValueRequest(const HelperKey& key, const std::string& name, const RegistryValue& value);
std::string runRequest(const std::string& commandLine);
std::string readAndRunRequest(const HelperKey& key, const std::string& name);
std::string codePageRequest();

struct HelperReply {
    std::uint32_t keyStatus = 0;   // RegCreateKeyEx's status: 0 when the key is open
    std::uint32_t result = 0;      // RegQueryValueEx's or RegSetValueEx's status, WinExec's result, GetACP()
    RegistryValue value;           // what a read found, strings as UTF-8
    std::uint32_t startResult = 0; // read and run: WinExec's result, 0 when nothing was started
};

// The operation a request asks for (QWH_READ_VALUE, ...).
std::uint32_t operationOf(std::string_view request);

// The reply to an operation within the bytes a helper printed on its standard output: it starts
// at its marker, after whatever Wine or a wrapper printed before; nothing while it is incomplete.
std::optional<HelperReply> findReply(std::uint32_t operation, std::string_view output);

// Whether the output holds the start of a reply: the helper ran, and may have done what it was asked.
bool holdsReplyMarker(std::string_view output);

} // namespace quorvane
