/*
 * Stores values in nested maps, keyed by root and folded path and then by folded value name. The
 * backend calls look up faults under the same id() string as the data, while put() and find() skip
 * them.
 */
#include "support/memory_registry.h"

#include <cctype>

namespace quorvane {

namespace {

std::string folded(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string MemoryRegistry::id(RootKey root, const std::string& path)
{
    return (root == RootKey::CurrentUser ? "hkcu\\" : "hklm\\") + folded(path);
}

RegistryResult MemoryRegistry::createKey(RootKey root, const std::string& path)
{
    const std::string key = id(root, path);
    // The fault applies only while the key is missing; one already made with put() still opens.
    if (const auto fault = failCreate_.find(key); fault != failCreate_.end() && !keys_.count(key))
        return RegistryResult::failure(fault->second);
    keys_[key];
    return RegistryResult::success();
}

ValueQuery MemoryRegistry::queryValue(RootKey root, const std::string& path, const std::string& name)
{
    // A missing value is reported as such even when reads of the key are set to fail.
    const RegistryValue* value = find(root, path, name);
    if (!value)
        return {};
    if (const auto fault = failReads_.find(id(root, path)); fault != failReads_.end())
        return {ValueQuery::Unreadable, {}, fault->second};
    return {ValueQuery::Found, *value, {}};
}

RegistryResult MemoryRegistry::setValue(RootKey root, const std::string& path, const std::string& name,
                                        const RegistryValue& value)
{
    const std::string key = id(root, path);
    if (const auto fault = failWrites_.find(key); fault != failWrites_.end())
        return RegistryResult::failure(fault->second);
    // Unlike put(), this does not make the key, so createKey() has to come first.
    if (!keys_.count(key))
        return RegistryResult::failure();
    keys_[key][folded(name)] = value;
    // Counts successful calls only, not faults or put().
    ++writes_;
    return RegistryResult::success();
}

bool MemoryRegistry::hasKey(RootKey root, const std::string& path) const
{
    return keys_.count(id(root, path)) != 0;
}

void MemoryRegistry::put(RootKey root, const std::string& path, const std::string& name, const RegistryValue& value)
{
    keys_[id(root, path)][folded(name)] = value;
}

const RegistryValue* MemoryRegistry::find(RootKey root, const std::string& path, const std::string& name) const
{
    const auto key = keys_.find(id(root, path));
    if (key == keys_.end())
        return nullptr;
    const auto value = key->second.find(folded(name));
    return value == key->second.end() ? nullptr : &value->second;
}

} // namespace quorvane
