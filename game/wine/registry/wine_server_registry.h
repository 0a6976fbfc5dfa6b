#pragma once

#include "game/registry_backend.h"
#include "game/wine/running/helper/helper_process.h"
#include "game/wine/running/wine_context.h"

#include <string>

namespace quorvane {

// The registry of a Wine prefix through its running Wine server: our helper program inside the
// prefix (helper/) opens the key with RegCreateKeyEx in the 32-bit view, creating it when missing,
// and reads or writes the value with Wine's own code. Every call opens its key so: a read or write
// is the open and the access in one exchange. A helper that gives no reply (no helper or no Wine
// found, Wine refusing it, no answer within the deadline) fails the call with the reason; a read
// then is Unreadable, never Missing.
// What a helper's read found: a missing key or value is Missing; a helper without a reply makes the
// read Unreadable, with its reason.
ValueQuery valueQueryOf(const HelperOutcome& outcome);

class WineServerRegistry {
public:
    explicit WineServerRegistry(WineContext& wine);

    // Each through the helper the plan names.
    RegistryResult createKey(const WinePlan& plan, RootKey root, const std::string& path);
    ValueQuery queryValue(const WinePlan& plan, RootKey root, const std::string& path, const std::string& name);
    RegistryResult setValue(const WinePlan& plan, RootKey root, const std::string& path, const std::string& name,
                            const RegistryValue& value);

private:
    WineContext& wine_;
};

} // namespace quorvane
