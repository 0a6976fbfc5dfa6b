#pragma once

#include "game/registry_backend.h"

#include <string>

namespace quorvane {

// The Windows registry, always in its 32-bit view (KEY_WOW64_32KEY), so that a 64-bit build sees
// the keys that the 32-bit game sees.
//
// Names and text go through the wide-character functions: the registry keeps them in UTF-16, and
// the game's ANSI functions convert from there with the ANSI code page, so the game reads exactly
// what the ANSI functions would have stored, while no character of ours is lost on the way.
//
// Each operation opens the key for itself and closes it again. createKey asks for all access;
// when that is denied it still counts a key that can be opened for reading, so that values can
// be read by users who may not change the key; a write into such a key fails.
class Win32Registry : public RegistryBackend {
public:
    // `base`: a key path under each root that every path is taken relative to (tests put a
    // scratch key here); empty for the registry itself.
    explicit Win32Registry(std::string base = {});

    RegistryResult createKey(RootKey root, const std::string& path) override;
    ValueQuery queryValue(RootKey root, const std::string& path, const std::string& name) override;
    RegistryResult setValue(RootKey root, const std::string& path, const std::string& name,
                            const RegistryValue& value) override;

private:
    std::string fullPath(const std::string& path) const;

    std::string base_;
};

} // namespace quorvane
