#pragma once

#include "game/registry_backend.h"
#include "game/wine/running/wine_context.h"

#include <string>

namespace quorvane {

// The registry of a Wine prefix through its running Wine server: our helper program inside the
// prefix (helper/) opens the key with RegCreateKeyEx in the 32-bit view, creating it when missing,
// and reads or writes the value with Wine's own code. Every call opens its key so: a read or write
// is the open and the access in one exchange. A helper that gives no reply (no helper or no Wine
// found, Wine refusing it, no answer within the deadline) fails the call with the reason; a read
// then is Unreadable, never Missing.
class WineServerRegistry {
public:
    explicit WineServerRegistry(WineContext& wine);

    RegistryResult createKey(RootKey root, const std::string& path);
    ValueQuery queryValue(RootKey root, const std::string& path, const std::string& name);
    RegistryResult setValue(RootKey root, const std::string& path, const std::string& name, const RegistryValue& value);
    // Run's read and WinExec(text, SW_RESTORE) in one helper run, with the player's environment:
    // the helper reads the value as queryValue does and starts a REG_SZ or REG_EXPAND_SZ text that
    // holds more than blanks. Where Wine did not run that helper at all, it said why on the
    // player's standard error, which the helper shares with the game: the read is then made by a
    // helper whose standard error we read, which gives the reason for the message, and what it
    // reads is started apart. Every exchange keeps to one deadline.
    CommandLineQuery queryCommandLine(RootKey root, const std::string& path, const std::string& name);

private:
    WineContext& wine_;
};

} // namespace quorvane
