#pragma once

#include "core/exception.h"
#include "game/registry_backend.h"

#include <optional>
#include <string>

namespace quorvane {

class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// Access to one registry key at a time, in the manner of the classic registry class: set the
// root, open (and create) a key, read or write values in it, close it.
class TRegistry {
public:
    explicit TRegistry(RegistryBackend& backend);

    RootKey rootKey() const { return root_; }
    // Changing the root closes an open key.
    void setRootKey(RootKey root);

    // Opens the key, creating it when missing. A leading backslash means a path from the root;
    // a trailing one is ignored. A key that can be neither opened nor created leaves no key open.
    bool OpenKey(const std::string& key);
    void CloseKey();

    // The text of a REG_SZ or REG_EXPAND_SZ value (not expanded); empty when no key is open, the
    // value does not exist or holds no data. Throws ERegistryException for another type
    // ("Invalid data type for '%s'") or data that cannot be fetched ("Failed to get data for '%s'").
    std::string ReadString(const std::string& name);

    // Throw ERegistryException "Failed to set data for '%s'" when the write fails, always so when
    // no key is open. Every message of this class that the back end gave a reason for carries it
    // on a line of its own after the fixed text.
    void WriteString(const std::string& name, const std::string& text);
    void WriteBinaryData(const std::string& name, const std::string& bytes);

private:
    void write(const std::string& name, const RegistryValue& value);

    RegistryBackend& backend_;
    RootKey root_ = RootKey::CurrentUser;
    std::optional<std::string> openKey_;
    std::string openFailure_; // why the last open failed, for the write that then fails
};

} // namespace quorvane
