#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace quorvane {

enum class RootKey { CurrentUser, LocalMachine };

// Registry value types, with the numbers that Windows gives them.
namespace RegType {
inline constexpr std::uint32_t None = 0;
inline constexpr std::uint32_t Sz = 1;
inline constexpr std::uint32_t ExpandSz = 2;
inline constexpr std::uint32_t Binary = 3;
inline constexpr std::uint32_t Dword = 4;
inline constexpr std::uint32_t MultiSz = 7;
} // namespace RegType

struct RegistryValue {
    std::uint32_t type = RegType::None;
    // REG_SZ and REG_EXPAND_SZ: the text as UTF-8, up to its first NUL, without the NUL.
    // Every other type: the raw data bytes.
    std::string data;

    bool operator==(const RegistryValue&) const = default;
};

// Whether a change of the registry was made; when not, `reason` may say why in words for the user
// (for example the last line another program printed), or be empty.
struct RegistryResult {
    bool ok = false;
    std::string reason;

    explicit operator bool() const { return ok; }
    static RegistryResult success() { return {true, {}}; }
    static RegistryResult failure(std::string reason = {}) { return {false, std::move(reason)}; }
};

struct ValueQuery {
    enum Status {
        Found,      // value holds the value
        Missing,    // the key or the value does not exist, or the key cannot be opened
        Unreadable, // the value's data cannot be fetched, or no answer tells whether it exists
    };
    Status status = Missing;
    RegistryValue value;
    std::string reason; // for Unreadable (and a key that cannot be opened): why, when known
};

// One registry as the program sees it: the 32-bit view, as the game (a 32-bit program) sees it.
// Key paths are relative to the root, their parts separated by single backslashes, without a
// leading or trailing backslash (an empty path is the root itself).
class RegistryBackend {
public:
    virtual ~RegistryBackend() = default;

    // Opens the key, creating every missing part; fails when it can be neither opened nor created.
    virtual RegistryResult createKey(RootKey root, const std::string& path) = 0;

    virtual ValueQuery queryValue(RootKey root, const std::string& path, const std::string& name) = 0;

    // Creates or replaces the value in an existing key; fails when the write cannot be made, in
    // which case the previous value is left as it was.
    virtual RegistryResult setValue(RootKey root, const std::string& path, const std::string& name,
                                    const RegistryValue& value) = 0;

    // An open of the key (createKey) and the read or write that follows it, as one call: TRegistry
    // hands its open over with the first access, so that a back end that reaches the registry
    // through another program makes one round trip for both. A key that can be neither opened nor
    // created reads as Missing (with the open's reason) and fails the write. By default createKey,
    // then the access.
    virtual ValueQuery createKeyAndQueryValue(RootKey root, const std::string& path, const std::string& name);
    virtual RegistryResult createKeyAndSetValue(RootKey root, const std::string& path, const std::string& name,
                                                const RegistryValue& value);
};

} // namespace quorvane
