#include "game/registry_access.h"

namespace quorvane {

namespace {

std::string message(const char* format, const std::string& name)
{
    std::string text = format;
    text.replace(text.find("%s"), 2, name);
    return text;
}

std::string normalisedPath(std::string key)
{
    while (!key.empty() && key.front() == '\\')
        key.erase(key.begin());
    while (!key.empty() && key.back() == '\\')
        key.pop_back();
    return key;
}

} // namespace

TRegistry::TRegistry(RegistryBackend& backend)
    : backend_(backend)
{
}

void TRegistry::setRootKey(RootKey root)
{
    if (root != root_)
        CloseKey();
    root_ = root;
}

bool TRegistry::OpenKey(const std::string& key)
{
    CloseKey();
    std::string path = normalisedPath(key);
    if (!backend_.createKey(root_, path))
        return false;
    openKey_ = std::move(path);
    return true;
}

void TRegistry::CloseKey()
{
    openKey_.reset();
}

std::string TRegistry::ReadString(const std::string& name)
{
    if (!openKey_)
        return {};
    const ValueQuery query = backend_.queryValue(root_, *openKey_, name);
    if (query.status == ValueQuery::Missing)
        return {};
    if (query.status == ValueQuery::Unreadable)
        throw ERegistryException(message("Failed to get data for '%s'", name));
    if (query.value.data.empty())
        return {};
    if (query.value.type != RegType::Sz && query.value.type != RegType::ExpandSz)
        throw ERegistryException(message("Invalid data type for '%s'", name));
    return query.value.data;
}

void TRegistry::WriteString(const std::string& name, const std::string& text)
{
    write(name, RegistryValue{RegType::Sz, text});
}

void TRegistry::WriteBinaryData(const std::string& name, const std::string& bytes)
{
    write(name, RegistryValue{RegType::Binary, bytes});
}

void TRegistry::write(const std::string& name, const RegistryValue& value)
{
    if (!openKey_ || !backend_.setValue(root_, *openKey_, name, value))
        throw ERegistryException(message("Failed to set data for '%s'", name));
}

} // namespace quorvane
