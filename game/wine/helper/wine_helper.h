#pragma once

#include "game/registry_backend.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvane {

// quorvane-wine-helper.exe, our small Windows program that does one registry access or one WinExec
// inside a Wine prefix with Wine's own Win32 code. Requests and replies travel through its standard
// streams in a small binary format (helper_protocol.h describes it), never on its
// command line, so neither the locale nor a length limit of the command line is involved.

// Where the helper is: the one set by setWineHelperProgram, else quorvane-wine-helper.exe beside
// our own program, else in <our folder>/../libexec/quorvane/. Nothing when none exists.
std::optional<std::filesystem::path> wineHelperProgram();
void setWineHelperProgram(std::filesystem::path program);

struct WineRegistryKey {
    RootKey root;
    std::string path; // in the 32-bit view, parts separated by backslashes
};

// The request bytes of each operation, and the replies they get (exposed for the tests).
std::string openKeyRequest(const WineRegistryKey& key);
std::string readValueRequest(const WineRegistryKey& key, const std::string& name);
std::string writeValueRequest(const WineRegistryKey& key, const std::string& name, const RegistryValue& value);
std::string runRequest(const std::string& commandLine);
std::string codePageRequest();

struct HelperReply {
    std::uint32_t opened = 0;   // RegCreateKeyEx's status (0: the key is open)
    std::uint32_t status = 0;   // RegQueryValueEx's / RegSetValueEx's status, WinExec's result, GetACP()
    RegistryValue value;        // what a read found, strings as UTF-8
};

// Each runs `wine quorvane-wine-helper.exe` once in the prefix and waits for its reply; nothing when
// the helper is missing, could not be started or gave no complete reply.
std::optional<HelperReply> helperOpenKey(const std::filesystem::path& prefix, const WineRegistryKey& key);
std::optional<HelperReply> helperReadValue(const std::filesystem::path& prefix, const WineRegistryKey& key,
                                           const std::string& name);
std::optional<HelperReply> helperWriteValue(const std::filesystem::path& prefix, const WineRegistryKey& key,
                                            const std::string& name, const RegistryValue& value);
// The ANSI code page Wine gives a program started now with our environment.
std::optional<std::uint32_t> helperCodePage(const std::filesystem::path& prefix);

// Hands the command line to WinExec(text, SW_RESTORE) inside the prefix and returns without
// waiting: the helper runs in a session of its own with our current folder (which Wine maps to the
// game's current folder), its standard streams on /dev/null, and is reaped by init. False when it
// could not be started at all.
bool helperRunDetached(const std::filesystem::path& prefix, const std::string& commandLine);

} // namespace quorvane
