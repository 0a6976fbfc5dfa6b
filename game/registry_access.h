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

// "Failed to get data for '%s'": what the value holds is not known.
class ERegistryUnreadable : public ERegistryException {
public:
    using ERegistryException::ERegistryException;
};

// Access to one registry key at a time, in the manner of the classic registry class: set the
// root, open (and create) a key, read or write values in it, close it.
//
// The open is made together with the first read or write that follows it (one call to the back
// end, RegistryBackend::createKeyAndQueryValue and createKeyAndSetValue), or on its own when the
// key is closed without one: a back end that reaches the registry through another program then
// needs one round trip per handler.
class TRegistry {
public:
    explicit TRegistry(RegistryBackend& backend);
    TRegistry(TRegistry&& other) noexcept;
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;
    ~TRegistry();

    RootKey rootKey() const { return root_; }
    // Changing the root closes an open key.
    void setRootKey(RootKey root);

    // Opens the key, creating it when missing. A leading backslash means a path from the root;
    // a trailing one is ignored. Always true: whether the key could be opened shows at the access
    // that follows, as for a key that is not open (a read gives the empty text, a write fails).
    bool OpenKey(const std::string& key);
    void CloseKey();

    // The text of a REG_SZ or REG_EXPAND_SZ value (not expanded); empty when no key is open, the
    // value does not exist or holds no data. Throws ERegistryException for another type
    // ("Invalid data type for '%s'") or ERegistryUnreadable when the data cannot be had ("Failed
    // to get data for '%s'").
    std::string ReadString(const std::string& name);

    // ReadString's text, or its errors, for what a back end found for the value `name`.
    static std::string textOf(const ValueQuery& query, const std::string& name);

    // Throw ERegistryException "Failed to set data for '%s'" when the write fails, always so when
    // no key is open. Every message of this class that the back end gave a reason for carries it
    // on a line of its own after the fixed text.
    void WriteString(const std::string& name, const std::string& text);
    void WriteBinaryData(const std::string& name, const std::string& bytes);

private:
    void write(const std::string& name, const RegistryValue& value);

    RegistryBackend* backend_;
    RootKey root_ = RootKey::CurrentUser;
    std::optional<std::string> openKey_;
    // The back end has made the open of openKey_ (with an access or on its own).
    bool keyOpened_ = false;
};

} // namespace quorvane
