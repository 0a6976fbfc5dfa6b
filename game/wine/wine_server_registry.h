#pragma once

#include "game/registry_backend.h"

#include <filesystem>
#include <string>

namespace quorvane {

struct HelperOutcome;

// The registry of a Wine prefix through its running Wine server: our helper program inside the
// prefix (helper/wine_helper.h) opens the key with RegCreateKeyEx in the 32-bit view, creating it
// when missing, and reads or writes the value with Wine's own code, one Wine process per call.
// Every call opens its key so: a read or write is the open and the access in one process. A helper
// that gives no reply (no helper or no Wine found, Wine refusing it, no answer within the deadline)
// fails the call with the reason; a read then is Unreadable, never Missing.
class WineServerRegistry {
public:
    explicit WineServerRegistry(std::filesystem::path prefix);

    RegistryResult createKey(RootKey root, const std::string& path) const;
    ValueQuery queryValue(RootKey root, const std::string& path, const std::string& name) const;
    RegistryResult setValue(RootKey root, const std::string& path, const std::string& name,
                            const RegistryValue& value) const;

private:
    std::filesystem::path prefix_;
};

// What a helper's read found: a missing key or value is Missing, a helper without a reply makes the
// read Unreadable with its reason.
ValueQuery valueQueryOf(const HelperOutcome& outcome);

} // namespace quorvane
