#pragma once

#include "game/registry_backend.h"

#include <map>
#include <string>
#include <utility>

namespace quorvane {

// A registry held in memory, for tests. Key and value names match without regard to letter
// case, as in the real registry. Faults can be switched on per key path.
class MemoryRegistry : public RegistryBackend {
public:
    RegistryResult createKey(RootKey root, const std::string& path) override;
    ValueQuery queryValue(RootKey root, const std::string& path, const std::string& name) override;
    RegistryResult setValue(RootKey root, const std::string& path, const std::string& name,
                            const RegistryValue& value) override;

    // Faults: a key that can be neither opened nor created; writes that fail; reads whose data
    // cannot be fetched; each with the reason it reports. Paths as the backend sees them (no
    // leading backslash).
    void failCreate(RootKey root, const std::string& path, std::string reason = {})
    {
        failCreate_[id(root, path)] = std::move(reason);
    }
    void failWrites(RootKey root, const std::string& path, std::string reason = {})
    {
        failWrites_[id(root, path)] = std::move(reason);
    }
    void failReads(RootKey root, const std::string& path, std::string reason = {})
    {
        failReads_[id(root, path)] = std::move(reason);
    }

    bool hasKey(RootKey root, const std::string& path) const;
    // Direct access, bypassing faults.
    void put(RootKey root, const std::string& path, const std::string& name, const RegistryValue& value);
    const RegistryValue* find(RootKey root, const std::string& path, const std::string& name) const;

    int writeCount() const { return writes_; }

private:
    static std::string id(RootKey root, const std::string& path);

    std::map<std::string, std::map<std::string, RegistryValue>> keys_;
    std::map<std::string, std::string> failCreate_, failWrites_, failReads_;
    int writes_ = 0;
};

} // namespace quorvane
